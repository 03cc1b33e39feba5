import { QUALITY_FACTORS, QUALITY_LABELS, latencyText } from '../lib/quality';
import { useStore, useStoreApi } from './hooks';
import { Toggle } from './widgets';

/** The instance's Quality, with the latency it adds. */
export function QualitySelect() {
  const store = useStoreApi();
  const { quality, latency } = useStore((s) => s.quality);
  return (
    <div class="quality" role="group" aria-label="Quality block">
      <div class="seg" role="group" aria-label="Quality">
        {QUALITY_LABELS.map((label, i) => (
          <Toggle label={label} on={quality === i} title={`${label}: saturation and limiter at ${QUALITY_FACTORS[i]}x the host rate`}
            onClick={() => store.setQuality(i)} />
        ))}
      </div>
      <span class="quality-latency" aria-label="Quality latency">{latencyText(latency)}</span>
    </div>
  );
}
