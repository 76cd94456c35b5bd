// A parties context over a fresh state and the store and tenant a test gives
// it, with what it shows and asks recorded.
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import type { Customer, DesktopBootstrapPayload, Doctor } from "../../state/types";
import { createPartiesState, type PartiesContext, type PartiesStore, type PartiesTenantApi, type PartySession, type ToastTone } from "../context";

export const SCOPE = "http://127.0.0.1|store:1";

export interface Seen {
  toasts: Array<{ text: string; tone: ToastTone }>;
  focus: Array<string | null>;
  renders: number;
  autosaves: number;
}

export function customer(id: number, name: string, phone: string, extra: Partial<Customer> = {}): Customer {
  return { id, name, phone, state: "29", loyaltyPointsBalance: 0, address: "", isDefault: false, ...extra };
}

export function doctor(id: number, name: string, extra: Partial<Doctor> = {}): Doctor {
  return { id, name, phone: "", address: "", specialty: "", isDefault: false, ...extra };
}

export function makeParties(options: {
  store: PartiesStore;
  client: PartiesTenantApi;
  session?: PartySession | null;
  online?: boolean;
  now?: () => Date;
  scope?: string;
}) {
  const state = createInitialPosState();
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata" });
  state.connection = options.online === false ? "offline" : "online";
  state.supplierStateCode = "29";
  state.placeOfSupply = "29";
  state.customerPhoneDigits = 10;
  state.notice = "";
  state.customers = [customer(11, "Walk-in Customer", "", { isDefault: true }), customer(12, "Anita Sharma", "9876500012", { email: "anita@example.test" })];
  state.doctors = [doctor(21, "Dr. Meera Kulkarni")];
  vars.operationalScope = options.scope ?? SCOPE;
  vars.bootstrapPayload = { selected_store: { id: 1, name: "Indiranagar" } } as DesktopBootstrapPayload;
  vars.currentSession = options.session === undefined ? { baseUrl: "http://127.0.0.1", token: "tok" } : options.session;
  const seen: Seen = { toasts: [], focus: [], renders: 0, autosaves: 0 };
  const ctx: PartiesContext = {
    state,
    vars,
    store: options.store,
    client: options.client,
    session: () => (vars.currentSession as PartySession | null) ?? null,
    ...createPartiesState(),
    createRetryDelayMs: 0,
    hooks: {
      render: () => void (seen.renders += 1),
      showToast: (text, tone) => void seen.toasts.push({ text, tone }),
      setPendingFocus: (key) => void seen.focus.push(key),
      scheduleAutosave: () => void (seen.autosaves += 1),
      clampRedeemPoints: (points) => Math.max(0, Math.floor(Number(points) || 0)),
      setPlaceOfSupplyFromCustomer: (c) => void (state.placeOfSupply = c?.state || state.supplierStateCode),
      ensureNotEditingInvoice: () => true,
      showPostedInvoice: (invoice, workspace, context) => {
        vars.workspace = workspace;
        vars.activeInvoice = invoice;
        vars.activeInvoiceSource = context;
        vars.customerTransactionsOpen = false;
      },
      closePostedInvoice: () => {
        vars.activeInvoice = null;
        vars.activeInvoiceSource = null;
      },
      now: options.now ?? (() => new Date()),
    },
  };
  return { ctx, state, vars, seen };
}

/** Lets awaited storage and answers run until the check holds. */
export async function until(check: () => boolean, what = "condition"): Promise<void> {
  for (let i = 0; i < 1000 && !check(); i += 1) await new Promise((r) => setTimeout(r, 2));
  if (!check()) throw new Error(`${what} never held`);
}


export { seedMasterCache } from "../../store/testing/fixtures";
