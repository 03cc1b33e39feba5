import { QUALITY_FACTORS, QUALITY_LABELS, latencyText, qualityReadout } from '../lib/quality';
import { useStore, useStoreApi } from './hooks';
import { Toggle } from './widgets';

/** The instance's Quality as its rate factor, with its name and the latency it adds beneath. */
export function QualitySelect() {
  const store = useStoreApi();
  const state = useStore((s) => s.quality);
  const name = QUALITY_LABELS[state.quality] ?? QUALITY_LABELS[0];
  return (
    <div class="quality" role="group" aria-label="Quality block"
      title={`Quality ${name}: saturation and limiter at ${QUALITY_FACTORS[state.quality] ?? 1}x the host rate, ${latencyText(state.latency)}`}>
      <div class="seg" role="group" aria-label="Quality">
        {QUALITY_LABELS.map((label, i) => (
          <Toggle label={`${QUALITY_FACTORS[i]}x`} name={label} on={state.quality === i} onClick={() => store.setQuality(i)} />
        ))}
      </div>
      <span class="quality-latency" aria-label="Quality latency">{qualityReadout(state)}</span>
    </div>
  );
}
