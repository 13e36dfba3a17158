import { PageHeader } from '../shared/PageHeader';
import { ViewPlaceholder } from '../shared/ViewPlaceholder';
import { linkButtonClass } from '../shared/styles';

export interface FlaecheEditorProps {
  flaecheId: string | null;
  jahr: number;
  onBack: () => void;
  onSaved: () => void;
}

/** Create or edit one parcel. */
export function FlaecheEditor({ onBack }: FlaecheEditorProps) {
  return (
    <div className="flex flex-col gap-4" data-testid="flaeche-editor">
      <button type="button" className={`${linkButtonClass} self-start`} onClick={onBack}>
        ← Zurück
      </button>
      <PageHeader title="Fläche" />
      <ViewPlaceholder testId="flaeche-editor-placeholder" />
    </div>
  );
}
