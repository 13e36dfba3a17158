import type { Betrieb } from '../../api/types';
import { formatHa } from '../../shared/format';
import { NAV_ITEMS, type ViewId } from '../views';
import { NavIcon } from './NavIcon';

interface SidebarProps {
  view: ViewId;
  onNavigate: (view: ViewId) => void;
  betrieb: Betrieb | null;
}

/** Farm areas in the sidebar card: two decimals in German form ("10,70"). */
export function sidebarHa(value: number | null | undefined): string {
  return formatHa(typeof value === 'number' && Number.isFinite(value) ? value : 0);
}

export function Sidebar({ view, onNavigate, betrieb }: SidebarProps) {
  return (
    <aside className="flex w-[232px] shrink-0 flex-col border-r border-farm-100 bg-white" data-testid="sidebar">
      <div className="flex items-center gap-2 px-5 pt-5 pb-4">
        <span role="img" aria-label="leaf" className="text-xl leading-none">
          🌱
        </span>
        <span className="text-base font-semibold tracking-tight text-farm-700">Tessavon</span>
      </div>

      <nav className="flex flex-1 flex-col gap-0.5 overflow-y-auto px-3" aria-label="Hauptnavigation">
        {NAV_ITEMS.map((item) => {
          const current = item.id === view;
          return (
            <button
              key={item.id}
              type="button"
              onClick={() => onNavigate(item.id)}
              aria-current={current ? 'page' : undefined}
              className={`flex items-center gap-3 rounded-md px-3 py-2 text-left text-sm transition-colors ${
                current ? 'bg-farm-100 font-medium text-farm-700' : 'text-gray-600 hover:bg-farm-50 hover:text-gray-900'
              }`}
              data-testid={`nav-${item.id}`}
            >
              <NavIcon name={item.icon} />
              <span>{item.label}</span>
            </button>
          );
        })}
      </nav>

      <div className="flex flex-col gap-2 border-t border-farm-100 px-3 py-3">
        {betrieb ? (
          <button
            type="button"
            title="Betrieb bearbeiten"
            // The name holds the card's visible text whole, so a spoken "Betrieb bearbeiten" or the area finds it.
            aria-label={`Aktiver Betrieb: ${betrieb.name} ${sidebarHa(betrieb.flaecheHa)} ha · Betrieb bearbeiten`}
            onClick={() => onNavigate('einstellungen')}
            className={`flex flex-col rounded-md border px-3 py-2 text-left transition-colors ${
              view === 'einstellungen'
                ? 'border-farm-200 bg-farm-100'
                : 'border-farm-100 bg-farm-50 hover:border-farm-200 hover:bg-farm-100'
            }`}
            data-testid="farm-card"
          >
            <span className="truncate text-sm font-semibold text-[#1f2417]">{betrieb.name}</span>{' '}
            <span className="text-xs text-gray-600">
              {sidebarHa(betrieb.flaecheHa)} ha · <span className="text-farm-700">Betrieb bearbeiten</span>
            </span>
          </button>
        ) : null}
        <button
          type="button"
          onClick={() => onNavigate('info')}
          aria-current={view === 'info' ? 'page' : undefined}
          className={`rounded-md px-3 py-1.5 text-left text-xs transition-colors ${
            view === 'info' ? 'bg-farm-100 font-medium text-farm-700' : 'text-gray-600 hover:text-farm-700'
          }`}
          data-testid="nav-info"
        >
          Über Tessavon
        </button>
      </div>
    </aside>
  );
}
