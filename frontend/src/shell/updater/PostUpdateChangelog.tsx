import { useEffect, useState } from 'react';
import { dismissPostUpdateChangelog, getPostUpdateChangelog } from '../../api/commands';
import { getAppVersion } from '../../api/shell';
import type { PendingUpdateChangelog } from '../../api/types';
import { ChangelogDialog } from './ChangelogDialog';

/** Once on start: the notes of the update that was just installed, shown until closed. */
export function PostUpdateChangelog() {
  const [changelog, setChangelog] = useState<PendingUpdateChangelog | null>(null);

  useEffect(() => {
    let alive = true;
    (async () => {
      try {
        const version = await getAppVersion();
        const pending = await getPostUpdateChangelog(version);
        if (alive && pending && typeof pending.version === 'string') setChangelog(pending);
      } catch {
        // No notes to show: the start goes on without the dialog.
      }
    })();
    return () => {
      alive = false;
    };
  }, []);

  if (!changelog) return null;
  return (
    <ChangelogDialog
      version={changelog.version}
      body={changelog.body}
      onDismiss={() => {
        setChangelog(null);
        dismissPostUpdateChangelog(changelog.version).catch(() => {
          // Shown again on the next start at worst.
        });
      }}
    />
  );
}
