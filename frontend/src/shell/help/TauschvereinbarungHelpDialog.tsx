import { HelpDialogFrame, HelpSection } from './HelpDialogFrame';

/** What a land-swap agreement is and how it is kept. */
export function TauschvereinbarungHelpDialog({ onClose }: { onClose: () => void }) {
  return (
    <HelpDialogFrame
      titleId="tauschvereinbarung-help-title"
      title="Tauschvereinbarungen (Flächentausch)"
      subtitle="So bilden Sie einen Flächentausch mit einem Partner in Tessavon ab."
      onClose={onClose}
      testId="tauschvereinbarung-help-dialog"
    >
      <HelpSection title="Grundidee">
        <p>
          Eine Tauschvereinbarung bündelt einen Flächentausch mit einem Partner („Tauschpartner“) für einen bestimmten
          Zeitraum („Gültigkeitszeitraum“). Jede Seite kann eine oder mehrere Flächen umfassen – der Tausch einer Fläche
          gegen eine andere ist nur der einfachste Fall.
        </p>
      </HelpSection>
      <HelpSection title="Abgegeben / Erhalten">
        <p>
          Jede Fläche gehört zu genau einer Seite: „Abgegeben“ (an den Partner zur Bewirtschaftung überlassen) oder
          „Erhalten“ (vom Partner übernommen). Bei einem Pakettausch können Sie zum Beispiel drei Flächen abgeben und
          zwei erhalten.
        </p>
      </HelpSection>
      <HelpSection title="Anlegen">
        <p>
          Im Flächen-Editor ordnen Sie eine Fläche direkt einer neuen oder einer bestehenden Vereinbarung zu („+ Neue
          Tauschvereinbarung“). Der Tausch eins zu eins ist so mit zwei Klicks erledigt. Weitere Flächen können Sie
          später derselben Vereinbarung zuordnen.
        </p>
      </HelpSection>
      <HelpSection title="Flächenbilanz-Hinweise">
        <ul className="list-disc space-y-1 pl-5">
          <li>
            <strong>„Ohne Gegenseite“</strong>: Eine Seite hat noch keine Fläche. Prüfen Sie, ob die Vereinbarung
            vollständig ist.
          </li>
          <li>
            <strong>„Flächen ungleich“</strong>: Die Hektarsummen beider Seiten weichen voneinander ab. Das ist bei
            Pakettauschen normal und nur ein Hinweis; das Speichern wird dadurch nicht verhindert.
          </li>
        </ul>
      </HelpSection>
      <HelpSection title="Entwurf">
        <p>
          Eine noch nicht abgeschlossene Vereinbarung wird als „Entwurf“ markiert. Sie braucht dann kein
          Gültig-ab-Datum, und Sie können Flächen probeweise zuordnen, ohne dass die Vereinbarung als gültig zählt.
          Liste und Detail zeigen statt der Bilanz ein „Entwurf“-Abzeichen. Sobald Sie die Markierung entfernen und ein
          Gültig-ab-Datum eintragen, ist die Vereinbarung aktiv.
        </p>
      </HelpSection>
      <HelpSection title="Übersicht">
        <p>
          Die Ansicht „Tauschvereinbarungen“ in der Navigation zeigt je Vereinbarung den Partner, das Gültig-ab-Datum,
          die abgegebenen und erhaltenen Flächen sowie die Bilanz (oder das „Entwurf“-Abzeichen).
        </p>
      </HelpSection>
      <HelpSection title="PDF-Export">
        <p>
          „PDF exportieren“ im Detail oder „PDF“ in der Listenzeile erzeugt eine Übersicht der Vereinbarung – Partner,
          Zeitraum, abgegebene und erhaltene Flächen nebeneinander mit Größen und Summen – als Nachweis oder zur
          Dokumentation für den Tauschpartner.
        </p>
      </HelpSection>
    </HelpDialogFrame>
  );
}
