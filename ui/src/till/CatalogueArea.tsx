// The till view's main area: the sections column, the search box, the menu tabs and one of
// the search results, the combined-menu picker or the product grid.
import { useState, type ReactNode } from 'react';

import { CloseIcon, SearchIcon } from '../icons/Icon';
import { money } from '../shared/money';
import type { TillItem, TillMenu } from './catalogue';
import { MenuIcon } from './MenuIcon';
import { ProductGrid } from './ProductGrid';
import { resultCountText } from './search';
import type { Theme } from './tillPrefs';

import './CatalogueArea.css';

export type CatalogueAreaProps = {
  menus: TillMenu[];
  currentMenu: TillMenu | undefined;
  currentSectionId: string;
  query: string;
  results: TillItem[];
  onQuery: (query: string) => void;
  onMenu: (menu: TillMenu) => void;
  onSection: (sectionId: string) => void;
  onProduct: (item: TillItem) => void;
  // The combined-menu picker, shown in place of the grid while a combined menu is current.
  picker: ReactNode;
  theme: Theme;
};

export function CatalogueArea(props: CatalogueAreaProps) {
  const { menus, currentMenu, currentSectionId, query } = props;
  const searching = query !== '';
  const section = currentMenu?.sections.find((s) => s.id === currentSectionId);
  // Held as state: the grid, a child, lays itself out before a parent's ref would be set.
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const combined = !searching && currentMenu?.isCombined === true;
  let body: ReactNode;
  if (searching)
    body = (
      <SearchResults
        query={query}
        results={props.results}
        scroller={scroller}
        onProduct={props.onProduct}
        theme={props.theme}
      />
    );
  else if (combined) body = props.picker;
  else {
    body = (
      <ProductGrid
        items={section?.items ?? NO_ITEMS}
        scroller={scroller}
        onProduct={props.onProduct}
        theme={props.theme}
      />
    );
  }
  return (
    <main className="tpv-main">
      {!searching && (
        <aside className="tpv-categories">
          <h3 className="tpv-categories-title">Secciones</h3>
          {(currentMenu?.sections ?? []).map((s, i) => (
            <button
              key={`${s.id}-${i}`}
              type="button"
              className={s.id === currentSectionId ? 'category-btn active' : 'category-btn'}
              onClick={() => props.onSection(s.id)}
            >
              <span className="category-name">{s.name}</span>
            </button>
          ))}
        </aside>
      )}
      <section
        className={combined ? 'tpv-products combined-menu-area' : 'tpv-products'}
        ref={setScroller}
      >
        <div className="search-container">
          <div className="search-input-wrapper">
            <SearchIcon size={18} className="search-icon" />
            <input
              type="text"
              className="search-input"
              placeholder="Busca tus platos..."
              value={query}
              onChange={(event) => props.onQuery(event.target.value)}
            />
            {searching && (
              <button
                type="button"
                className="search-clear-btn"
                aria-label="Borrar búsqueda"
                onClick={() => props.onQuery('')}
              >
                <CloseIcon size={16} />
              </button>
            )}
          </div>
        </div>
        {menus.length > 1 && !searching && (
          <div className="sections-tabs">
            {menus.map((menu, i) => (
              <button
                key={`${menu.id}-${i}`}
                type="button"
                className={menu === currentMenu ? 'section-tab active' : 'section-tab'}
                onClick={() => props.onMenu(menu)}
              >
                <MenuIcon kind={menu.icon} />
                <span className="section-tab-name">{menu.name}</span>
                {menu.price !== null && (
                  <span className="menu-price-badge">{money(menu.price)}</span>
                )}
                {menu.isCombined === true && <span className="menu-combined-badge">Menú</span>}
              </button>
            ))}
          </div>
        )}
        {body}
      </section>
    </main>
  );
}

const NO_ITEMS: TillItem[] = [];

function SearchResults({
  query,
  results,
  scroller,
  onProduct,
  theme,
}: {
  query: string;
  results: TillItem[];
  scroller: HTMLElement | null;
  onProduct: (item: TillItem) => void;
  theme: Theme;
}) {
  return (
    <>
      <div className="search-results-header">
        <span className="search-results-count">{resultCountText(results.length)}</span>
        <span className="search-results-query">
          Buscando: <strong>&quot;{query}&quot;</strong>
        </span>
      </div>
      {results.length > 0 ? (
        <ProductGrid
          items={results}
          className="search-results-grid"
          scroller={scroller}
          onProduct={onProduct}
          theme={theme}
        />
      ) : (
        <div className="search-no-results">
          <SearchIcon size={64} />
          <p className="search-no-results-title">No se encontraron platos</p>
          <p className="search-no-results-hint">Prueba con otro término de búsqueda</p>
        </div>
      )}
    </>
  );
}
