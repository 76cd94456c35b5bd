// Inline icons and the logo, built through the template helper so views can place them directly.
import { emptyHtml, html, type SafeHtml } from "./html";
import logoUrl from "./assets/talvex-z-logo.png";

const iconPaths: Record<string, string> = {
  close: "M5 5l10 10M15 5L5 15",
  eye: "M2 10s3-6 8-6 8 6 8 6-3 6-8 6-8-6-8-6zM10 12.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z",
  edit: "M4 14.5V16h1.5l8.6-8.6-1.5-1.5L4 14.5zM13.6 4.4l1.5-1.5 2 2-1.5 1.5",
  trash: "M4 6h12M8 6V4h4v2M6 6l1 10h6l1-10",
  back: "M12 4l-6 6 6 6",
  bell: "M10 17a2 2 0 0 0 2-2H8a2 2 0 0 0 2 2zM5 14h10l-1.5-2V8.5a3.5 3.5 0 0 0-7 0V12L5 14z",
  return: "M8 5L4 9l4 4M4 9h8a4 4 0 0 1 0 8h-2",
  sync: "M16 8a6 6 0 0 0-11-2M4 3v3h3M4 12a6 6 0 0 0 11 2M16 17v-3h-3",
  settings: "M10 12.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5zM10 2v2.5M10 15.5V18M2 10h2.5M15.5 10H18M4.3 4.3l1.8 1.8M13.9 13.9l1.8 1.8M4.3 15.7l1.8-1.8M13.9 6.1l1.8-1.8",
  minus: "M5 10h10",
  maximize: "M5 5h10v10H5z",
  restore: "M7 4h9v9M4 7h9v9H4z",
  grid: "M3 3h6v6H3zM11 3h6v6h-6zM3 11h6v6H3zM11 11h6v6h-6z",
  store: "M3 8l1.5-4h11L17 8M3 8h14M4 8v8h12V8M8 16v-4h4v4",
  "chevron-down": "M5 8l5 5 5-5",
  search: "M8.5 14a5.5 5.5 0 1 0 0-11 5.5 5.5 0 0 0 0 11zM12.5 12.5L17 17",
  filter: "M3 4h14l-5.5 6.5V16l-3-1.5v-4L3 4z",
};

export const iconNames: readonly string[] = Object.freeze(Object.keys(iconPaths));

/** Inline SVG for one of the known icon names; an empty fragment for any other name. */
export function iconSvg(name: string): SafeHtml {
  const d = Object.prototype.hasOwnProperty.call(iconPaths, name) ? iconPaths[name] : undefined;
  if (d === undefined) return emptyHtml;
  return html`<svg class="desktop-icon" viewBox="0 0 20 20" width="20" height="20" aria-hidden="true" focusable="false" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="${d}"/></svg>`;
}

/** Address of the logo image among the page's built assets. */
export const logoAssetUrl: string = logoUrl;

export function logoMarkup(src: string = logoAssetUrl): SafeHtml {
  return html`<svg class="desktop-logo" viewBox="65 75 555 555" aria-hidden="true" focusable="false"><image href="${src}" width="2172" height="724"/></svg>`;
}
