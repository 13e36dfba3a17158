import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useDismissPostUpdateChangelog } from '../../api/mutations';
import { queries } from '../../api/queries';
import { ChangelogDialog } from './ChangelogDialog';

/** Once on start: the notes of the update that was just installed, shown until closed. */
export function PostUpdateChangelog() {
  // A failed read shows no notes: the start goes on without the dialog.
  const pending = useQuery(queries.postUpdateChangelog()).data;
  const [dismissed, setDismissed] = useState(false);
  // A failed dismissal shows the notes again on the next start at worst.
  const dismiss = useDismissPostUpdateChangelog();

  if (dismissed || !pending || typeof pending.version !== 'string') return null;
  const changelog = pending;
  return (
    <ChangelogDialog
      version={changelog.version}
      body={changelog.body}
      onDismiss={() => {
        setDismissed(true);
        dismiss.mutate(changelog.version);
      }}
    />
  );
}
