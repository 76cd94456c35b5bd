// A bill's automatic print in the real program, to a private CUPS printer:
// while the host prints it, the cashier's window keeps the keyboard, so the
// next bill's first keys, typed on the X keyboard, land in its search field.
// The job is held in front of lp, so the typing falls inside the print.
import { DesktopApp, removeHome, tempHome } from "./harness.mjs";
import { cupsUnavailableReason, heldLp, startCups } from "./printing-cups.mjs";
import { pageOf, ringCashBill, signInToBilling, startPharmacyTenant } from "./page-driver.mjs";

export default async function ({ app: mainApp, assert }) {
  const reason = cupsUnavailableReason();
  if (reason) throw new Error(`the auto-print scenario cannot run here: ${reason}`);
  const cups = await startCups();
  const lp = heldLp();
  const tenant = await startPharmacyTenant();
  const home = tempHome();
  let app;
  try {
    app = await new DesktopApp(mainApp.exe, home, { CUPS_SERVER: cups.sock, PATH: `${lp.path}:${process.env.PATH}` }).start();
    const page = pageOf(() => app);
    await signInToBilling(page, tenant, { pollMs: 400 });
    await ringCashBill(page, "ors");
    await page.waitFor('.pos-success-card[data-checkout-summary="posted"]', 30_000);
    await lp.waitForJob();

    await page.click('[data-action="start-next-bill"]');
    await page.until(`document.activeElement?.hasAttribute("data-row-search-input")`, "the next bill's search focused");
    app.typeOnKeyboard("ors");
    await page.until(
      `document.activeElement?.value === "ors"`,
      "the keys typed during the print in the next bill's search",
      10_000,
    );
    assert.equal(await page.eval("document.hasFocus()"), true);

    lp.open();
    await cups.nextPdf(new Set());
  } finally {
    if (app) {
      await app.close().catch(() => "close failed");
      app.kill();
    }
    lp.open();
    await tenant.close();
    await cups.stop();
    lp.remove();
    removeHome(home);
  }
}
