import { HelpDialogFrame, HelpSection } from './HelpDialogFrame';

const EXAMPLE = [
  'Nr.;Gemarkung;Flur;Flurstück;Nutzungsart;Größe;Pachtzins;Bewirtschaftungsart;Bio',
  '1;Pelkow;1;1;AL;0,3980 ha;67,66 €;Gepachtet;ja',
  '26;Pelkow;3;26;A;2,0 ha;300;Gepachtet;',
  '74;Dreetz;2;74;Acker/Grünland;2,48 ha;—;Gepachtet;',
].join('\n');

const code = 'rounded bg-gray-100 px-1 py-0.5 font-mono text-[12px] text-gray-700';

/** How to prepare a parcel CSV file and import it. */
export function CsvImportHelpDialog({ onClose }: { onClose: () => void }) {
  return (
    <HelpDialogFrame
      titleId="csv-flaechenimport-help-title"
      title="CSV-Flächenimport"
      subtitle="So bereiten Sie eine CSV-Datei vor und importieren Flächen in Tessavon."
      onClose={onClose}
      testId="csv-import-help-dialog"
    >
      <HelpSection title="Start in der App">
        <p>
          Öffnen Sie die Flächenliste und wählen Sie „CSV importieren“. Tessavon liest die Datei und zeigt eine Vorschau
          mit den gültigen Zeilen und allen Hinweisen. Die Flächen werden erst angelegt, wenn Sie den Import in der
          Vorschau bestätigen.
        </p>
      </HelpSection>
      <HelpSection title="Dateiformat">
        <ul className="list-disc space-y-1 pl-5">
          <li>
            Trennzeichen möglichst Semikolon (<code className={code}>;</code>). Ein Komma wird nur verwendet, wenn die
            Kopfzeile kein Semikolon enthält.
          </li>
          <li>Zeichensatz UTF-8, wahlweise mit Byte-Order-Mark (BOM).</li>
          <li>Die erste Zeile enthält die Spaltenüberschriften und ist erforderlich.</li>
          <li>Leere Zeilen werden übersprungen.</li>
        </ul>
      </HelpSection>
      <HelpSection title="Spalten">
        <p>
          Erforderlich ist die Spalte <strong>„Größe“</strong>; erkannt werden auch die Schreibweisen „Groesse“ und
          „Fläche“. Fehlt sie, wird die Datei abgelehnt.
        </p>
        <p>Optional sind:</p>
        <ul className="list-disc space-y-1 pl-5">
          <li>„Nr.“ – nur zur Orientierung in der Vorschau, wird nicht gespeichert</li>
          <li>„Gemarkung“, „Flur“, „Flurstück“</li>
          <li>„Nutzungsart“</li>
          <li>„Pachtzins“ – Pachtzins pro Jahr in Euro</li>
          <li>„Bewirtschaftungsart“</li>
          <li>
            „Bio“ – der Wert „ja“ kennzeichnet die Fläche als Bio-Fläche; fehlt die Spalte oder steht ein anderer Wert
            darin, gilt die Fläche als nicht Bio.
          </li>
        </ul>
      </HelpSection>
      <HelpSection title="Zahlenformat">
        <p>
          Zahlen in deutscher Schreibweise mit Dezimalkomma. Einheiten wie „ha“ oder „€“ werden entfernt, zum Beispiel{' '}
          <code className={code}>0,3980 ha</code> oder <code className={code}>67,66 €</code>. Ein leerer Pachtzins oder
          „—“ bedeutet: kein Pachtzins.
        </p>
      </HelpSection>
      <HelpSection title="Nutzungsart">
        <ul className="list-disc space-y-1 pl-5">
          <li>„AL“, „A“, „Acker“ → Ackerland</li>
          <li>„GL“, „DGL“, „G“, „Grünland“ → Grünland</li>
          <li>„DK“, „Dauerkultur“ → Dauerkultur</li>
          <li>„Gem“, „Gemüse“ → Gemüse</li>
          <li>Gemischte Angaben aus Acker und Grünland (zum Beispiel „Acker/Grünland“) → Ackerland / Grünland</li>
          <li>Nicht erkannte oder leere Werte → Sonstiges, mit einem Hinweis in der Vorschau</li>
        </ul>
      </HelpSection>
      <HelpSection title="Name der Fläche">
        <p>
          Die Datei hat keine Namensspalte. Der Name wird gebildet als „Gemarkung Flur … Flst. …“; fehlende Teile werden
          weggelassen. Ist keiner der Teile vorhanden, heißt die Fläche „Importierte Fläche“.
        </p>
      </HelpSection>
      <HelpSection title="Bewirtschaftungsart">
        <p>
          Erkannt werden unter anderem „Eigen“, „Gepachtet“, „Getauscht“ und „Verpachtet“. Ein leerer oder nicht
          erkannter Wert wird als „Gepachtet“ übernommen; nicht erkannte Werte erhalten einen Hinweis in der Vorschau.
        </p>
      </HelpSection>
      <HelpSection title="Vorschau und Import">
        <ul className="list-disc space-y-1 pl-5">
          <li>Fehlerhafte Zeilen (zum Beispiel mit fehlender oder ungültiger Größe) werden nicht importiert.</li>
          <li>Hinweise blockieren eine Zeile nicht; sie wird trotzdem importiert.</li>
          <li>
            Es werden nur neue Flächen angelegt. Bestehende Flächen werden weder aktualisiert noch zusammengeführt – wer
            dieselbe Datei zweimal importiert, erhält jede Fläche doppelt.
          </li>
        </ul>
      </HelpSection>
      <HelpSection title="Beispiel">
        <pre className="overflow-x-auto rounded-md border border-gray-200 bg-gray-50 p-3 font-mono text-[12px] leading-5 text-gray-700">
          {EXAMPLE}
        </pre>
      </HelpSection>
    </HelpDialogFrame>
  );
}
