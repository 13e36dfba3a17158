import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { linkButtonClass } from '../shared/styles';

export interface SchlagEditorProps {
  schlagId: string | null;
  jahr: number;
  onBack: () => void;
  onSaved: () => void;
}

/** Create or edit one field with its outline. */
export function SchlagEditor({ onBack }: SchlagEditorProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="schlag-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Zurück
      </button>
      <PageHeader title="Schlag" />
      <ViewPlaceholder testId="schlag-editor-placeholder" />
    </div>
  );
}
