import type { NavIconName } from '../views';

/** The 18 × 18 line icons of the navigation. */
export function NavIcon({ name }: { name: NavIconName | string }) {
  return (
    <svg
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className="shrink-0"
    >
      {paths(name)}
    </svg>
  );
}

function paths(name: string) {
  switch (name) {
    case 'grid':
      return (
        <>
          <rect x="3.5" y="3.5" width="7" height="7" rx="1.5" />
          <rect x="13.5" y="3.5" width="7" height="7" rx="1.5" />
          <rect x="3.5" y="13.5" width="7" height="7" rx="1.5" />
          <rect x="13.5" y="13.5" width="7" height="7" rx="1.5" />
        </>
      );
    case 'map':
      return (
        <>
          <path d="M3 6.5 9 4l6 2.5L21 4v13.5L15 20l-6-2.5L3 20Z" />
          <path d="M9 4v13.5M15 6.5V20" />
        </>
      );
    case 'layers':
      return (
        <>
          <path d="m4 7.5 8-4 8 4-8 4Z" />
          <path d="m4 12 8 4 8-4" />
          <path d="m4 16.5 8 4 8-4" />
        </>
      );
    case 'people':
      return (
        <>
          <circle cx="9" cy="8" r="3" />
          <path d="M3.5 19.5c.6-3.2 2.8-5 5.5-5s4.9 1.8 5.5 5" />
          <circle cx="16.5" cy="9" r="2.5" />
          <path d="M15.5 14.6c2.5-.3 4.4 1.2 5 4.4" />
        </>
      );
    case 'swap':
      return (
        <>
          <path d="M4 8h14m0 0-3.5-3.5M18 8l-3.5 3.5" />
          <path d="M20 16H6m0 0 3.5-3.5M6 16l3.5 3.5" />
        </>
      );
    case 'book':
      return (
        <>
          <path d="M12 6.5C10 5 7 4.5 3.5 5v13c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5V5C17 4.5 14 5 12 6.5Z" />
          <path d="M12 6.5v13" />
        </>
      );
    case 'calendar':
      return (
        <>
          <rect x="3.5" y="5" width="17" height="15" rx="2" />
          <path d="M3.5 9.5h17M8 3v4M16 3v4" />
          <path d="M8 13h.01M12 13h.01M16 13h.01M8 16.5h.01M12 16.5h.01M16 16.5h.01" strokeWidth="2" />
        </>
      );
    case 'chart':
      return (
        <>
          <path d="M3.5 20.5h17" />
          <rect x="5" y="12" width="3" height="6" rx=".5" />
          <rect x="10.5" y="7" width="3" height="11" rx=".5" />
          <rect x="16" y="10" width="3" height="8" rx=".5" />
        </>
      );
    case 'sync':
      return (
        <>
          <path d="M19.5 12a7.5 7.5 0 0 1-13 5.1M4.5 12a7.5 7.5 0 0 1 13-5.1" />
          <path d="M17.5 3v4h-4M6.5 21v-4h4" />
        </>
      );
    default:
      return <circle cx="12" cy="12" r="7.5" />;
  }
}
