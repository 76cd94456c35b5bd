// The standalone receipt document: page box, styles and the chosen layout.
import { html, type SafeHtml } from "../../state/html";
import type { CompletedSale, InvoiceProfile } from "../../state/types";
import { renderClassicReceipt } from "./classic";
import { isThermal, isTwoInch, receiptProfile } from "./profile";
import { renderThermalReceipt } from "./thermal";
import { appearanceNumber, cssToken, receiptBillLabel, receiptNumber } from "./values";

export interface ReceiptMargins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export function receiptMargins(profile: InvoiceProfile): ReceiptMargins {
  const fallback = isThermal(profile) ? 4 : 8;
  const a = profile.appearance;
  return {
    top: appearanceNumber(a, "margin_top_mm", fallback),
    right: appearanceNumber(a, "margin_right_mm", fallback),
    bottom: appearanceNumber(a, "margin_bottom_mm", fallback),
    left: appearanceNumber(a, "margin_left_mm", fallback),
  };
}

export function receiptPageSize(profile: InvoiceProfile): string {
  if (isThermal(profile)) return `${receiptNumber(profile.template?.width_mm)}mm auto`;
  return cssToken(profile.template?.page_size, "A4");
}

function classicFontSize(profile: InvoiceProfile): number {
  const key = String(profile.template?.key ?? "");
  const fallback = key === "a6" ? 9.25 : key === "a5" ? 11.5 : 13;
  return appearanceNumber(profile.appearance, "classic_font_size_px", fallback);
}

/** The one style element of the document. Only numbers and plain CSS tokens reach it. */
export function receiptStyles(profile: InvoiceProfile): string {
  const a = profile.appearance;
  const m = receiptMargins(profile);
  const narrow = isTwoInch(profile);
  const sheet = cssToken(profile.template?.sheet_width, `${receiptNumber(profile.template?.width_mm) || 210}mm`);
  return `@page{size:${receiptPageSize(profile)};margin:${m.top}mm ${m.right}mm ${m.bottom}mm ${m.left}mm}
:root{color-scheme:light}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{margin:0;color:#1a1a1a;background:#fff;font-family:Arial,sans-serif;line-height:1.35}
.page{display:flex;justify-content:center}
.sheet{width:${sheet}}
.right{text-align:right}
.center{text-align:center}
.small{display:block;color:#555;font-size:.82em}
.receipt-summary__row span+span{white-space:nowrap}
.thermal{padding:${appearanceNumber(a, "thermal_padding_mm", narrow ? 2 : 3)}mm;font-size:${appearanceNumber(a, "thermal_body_size_px", narrow ? 9 : 10.25)}px}
.thermal__header{text-align:center}
.thermal h1{font-size:${appearanceNumber(a, "thermal_store_name_size_px", 16)}px;margin:0}
.thermal h2{text-align:center;text-transform:uppercase;font-size:1.1em;margin:8px 0}
.thermal__info{display:grid;grid-template-columns:1fr 1fr;gap:6px}
.thermal__pharmacy{margin-top:4px}
.thermal__rule{border:0;border-top:1px dashed #222;margin:8px 0}
.thermal__items{width:100%;border-collapse:collapse}
.thermal__items th,.thermal__items td{padding:3px 2px;vertical-align:top}
.thermal__items th{border-bottom:1px solid #222;text-align:left}
.thermal__items th.right{text-align:right}
.thermal__summary .receipt-summary__row{display:flex;justify-content:space-between;padding:2px 0}
.thermal__summary .thermal__total{border-top:1px solid #222;border-bottom:1px solid #222;margin:3px 0;padding:4px 0;font-size:1.12em;font-weight:bold}
.thermal__notes{border-top:1px dashed #222;margin-top:6px;padding-top:6px}
.thermal__footer{text-align:center;margin-top:10px}
.classic{padding:${appearanceNumber(a, "classic_padding_mm", 7)}mm;font-size:${classicFontSize(profile)}px}
.classic__frame{border:1px solid #4a4a4a}
.classic__header{display:grid;grid-template-columns:1fr 3fr 1fr;align-items:center;text-align:center;padding:8px;border-bottom:1px solid #4a4a4a}
.classic h1{font-size:${appearanceNumber(a, "classic_title_size_px", 16)}px;margin:0;color:#9a3145}
.classic__line{color:#9a3145}
.classic__logo img{display:block;max-width:100%;max-height:${appearanceNumber(a, "classic_logo_height_px", 52)}px;margin:0 auto}
.classic table{width:100%;border-collapse:collapse}
.classic th,.classic td{padding:5px;border:1px solid #4a4a4a}
.classic__meta th{width:14%;text-align:left}
.classic__items th{background:#f5f5f5;text-align:left}
.classic__items th.right{text-align:right}
.classic__summary{display:grid;grid-template-columns:1fr minmax(148px,30%);border-top:1px solid #4a4a4a}
.classic__words{padding:10px;border-right:1px solid #4a4a4a}
.classic__amounts{padding:8px}
.classic__amounts .receipt-summary__row{display:flex;justify-content:space-between;padding:3px 0}
.classic__amounts .classic__total{border-top:1px solid #4a4a4a;border-bottom:1px solid #4a4a4a;font-size:1.1em;font-weight:bold}
.classic__footer{text-align:center;padding:8px;border-top:1px solid #4a4a4a;font-weight:bold}`;
}

/** The page wrapper with its sheet and layout; the PDF writer renders this part. */
export function receiptBody(sale: CompletedSale, profile: InvoiceProfile): SafeHtml {
  const layout = isThermal(profile) ? renderThermalReceipt(sale, profile) : renderClassicReceipt(sale, profile);
  return html`<div class="page"><div class="sheet">${layout}</div></div>`;
}

/** A complete HTML document for one queued sale. Every value from the sale or profile is escaped. */
export function buildOfflineReceiptHtml(sale: CompletedSale): string {
  const profile = receiptProfile(sale.invoiceProfile);
  // The style text holds no value from outside but numbers and plain tokens; "</" cannot occur.
  const style = receiptStyles(profile).replace(/<\//g, "<\\/");
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>${html`${receiptBillLabel(sale)}`}</title><style>${style}</style></head>
<body>${receiptBody(sale, profile)}</body></html>`;
}
