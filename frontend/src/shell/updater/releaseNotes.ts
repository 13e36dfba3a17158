// Choosing and cleaning the text of the "Was ist neu?" dialog.

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const DEVELOPER_BULLET = /^\*\s+\*\*[a-z0-9-]+:\*\*/im;
const DEVELOPER_WORDS = /\b(implement|utilize|restore|enhance|resolve issue|correct test)\b/i;

/** The section of the embedded release notes for the version, else the update's own body unless it reads as developer notes. */
export function selectReleaseNotes(version: string, body: string | null | undefined, releaseNotes: string): string {
  const v = escapeRegExp(version);
  const heading = new RegExp(`^##\\s+(?:\\[${v}\\][^\\n]*|${v})\\s*$`, 'm');
  const match = heading.exec(releaseNotes);
  if (match) {
    const rest = releaseNotes.slice(match.index + match[0].length);
    const next = /^##\s+/m.exec(rest);
    const section = (next ? rest.slice(0, next.index) : rest).trim();
    if (section) return section;
  }
  const own = (body ?? '').trim();
  if (!own) return '';
  if (/^Release\s+/i.test(own)) return '';
  if (DEVELOPER_BULLET.test(own) || DEVELOPER_WORDS.test(own)) return '';
  return own;
}

const CATEGORY_NAMES: Record<string, string> = {
  features: 'Neuigkeiten',
  'bug fixes': 'Fehlerbehebungen',
  documentation: 'Dokumentation',
  performance: 'Leistung',
  refactoring: 'Refactoring',
  dependencies: 'Abhängigkeiten',
  chore: 'Sonstiges',
};

const HEX_REF = /^[0-9a-f]{7,40}$/i;

/** Strips generated-changelog noise: link headings, commit and issue references, links and web addresses. */
export function cleanChangelog(text: string): string {
  let out = text.trim();
  if (!out) return '';
  out = out.replace(/^##\s+\[[^\]]+\]\([^)]*\)\s*(?:\([^)]*\))?\s*$/gm, '');
  out = out.replace(/^#{1,3}\s+(.+)$/gm, (_all, title: string) => {
    const name = title.trim().replace(/^#+/, '').trim();
    return CATEGORY_NAMES[name.toLowerCase()] ?? name;
  });
  out = out.replace(/\s*\(\[[0-9a-f]{7,40}\]\([^)]*\)\)/gi, '');
  out = out.replace(/\s*\(\[#\d+\]\([^)]*\)\)/g, '');
  out = out.replace(/\s*\[#\d+\]\([^)]*\)/g, '');
  out = out.replace(/\[([^\]]*)\]\(([^)]*)\)/g, (_all, label: string) => {
    const t = label.trim();
    return HEX_REF.test(t) || /^#\d+$/.test(t) ? '' : t;
  });
  out = out.replace(/https?:\/\/\S*/g, '');
  out = out.replace(/[ \t]+$/gm, '');
  out = out.replace(/\n{3,}/g, '\n\n');
  return out.trim();
}
