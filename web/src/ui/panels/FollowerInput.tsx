// The follower's input: the plug-in's own input or the sidechain the host routes to it.
import { useStore, useStoreApi } from '../hooks';
import { Toggle } from '../widgets';

export function FollowerInputChoice({ inst }: { inst: number }) {
  const store = useStoreApi();
  const input = useStore((s) => s.followerInputs[inst]);
  const routed = useStore((s) => s.sidechainRouted);
  const sidechain = input === 'sidechain';
  return (
    <div class="follower-input" role="group" aria-label="Follower input">
      <span class="mini-label">INPUT</span>
      <div class="seg">
        <Toggle label="MAIN" on={!sidechain} title="Follow the level of the plug-in's own input" onClick={() => store.setFollowerInput(inst, 'main')} />
        <Toggle label="SIDECHAIN" on={sidechain} title="Follow the level of the track the host routes to the sidechain input" onClick={() => store.setFollowerInput(inst, 'sidechain')} />
      </div>
      {sidechain && !routed && (
        <span class="hint sidechain-missing" role="status">
          no sidechain routed
        </span>
      )}
    </div>
  );
}

/** The scope's title: which input its fill shows. */
export function useScopeInputLabel(inst: number): { title: string; key: string } {
  const sidechain = useStore((s) => s.followerInputs[inst]) === 'sidechain';
  return sidechain ? { title: 'Follower · Sidechain', key: 'SC' } : { title: 'Follower', key: 'In' };
}
