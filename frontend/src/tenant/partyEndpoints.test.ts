// Creating customers and doctors: the bodies, the key that makes a retry
// safe, the time-out, and answers the client refuses.
import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopTenantClient, PARTY_CREATE_TIMEOUT_MS } from "./client";

const SESSION = { baseUrl: "https://shop.example.com", token: "tok" };

function recording(answer: unknown, options: { hang?: boolean } = {}) {
  const sent: Array<{ url: string; headers: Record<string, string>; body: unknown }> = [];
  const client = new DesktopTenantClient({
    storage: null,
    events: null,
    isDesktop: () => false,
    fetch: ((url: string, init: RequestInit) => {
      sent.push({ url: String(url), headers: init.headers as Record<string, string>, body: JSON.parse(String(init.body)) });
      if (options.hang) {
        return new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
      }
      return Promise.resolve({ ok: true, status: 201, statusText: "", text: async () => JSON.stringify(answer) });
    }) as unknown as typeof fetch,
  });
  return { client, sent };
}

afterEach(() => vi.useRealTimers());

describe("customer and doctor creation", () => {
  it("sends the trimmed form with empty optional fields as null, under the caller's key", async () => {
    const { client, sent } = recording({ customer: { id: 7, name: "Ravi", phone: "9876500999" } });
    const form = { name: " Ravi ", phone: " 9876500999 ", email: " ", gstNo: " 29abcde1234f1z5 ", state: "29", address: "" };
    expect(await client.createCustomer(SESSION, form, "key-1")).toMatchObject({ id: 7, name: "Ravi" });
    expect(sent[0]).toMatchObject({
      url: "https://shop.example.com/desktop/customers",
      headers: { "Idempotency-Key": "key-1", Authorization: "Bearer tok" },
      body: { name: "Ravi", phone: "9876500999", email: null, gst_no: "29ABCDE1234F1Z5", state: "29", address: null },
    });
    const doctor = recording({ doctor: { id: 8, name: "Dr. Rao" } });
    await doctor.client.createDoctor(SESSION, { name: " Dr. Rao " }, "key-2");
    expect(doctor.sent[0]).toMatchObject({ url: "https://shop.example.com/desktop/doctors", headers: { "Idempotency-Key": "key-2" }, body: { name: "Dr. Rao", phone: null, email: null, address: null } });
  });

  it("gives up after its time-out with the client's 504, and refuses an answer without a usable record", async () => {
    vi.useFakeTimers();
    const { client } = recording(null, { hang: true });
    const pending = expect(client.createDoctor(SESSION, { name: "Dr. Rao" }, "k")).rejects.toMatchObject({ status: 504, code: "request_timeout" });
    await vi.advanceTimersByTimeAsync(PARTY_CREATE_TIMEOUT_MS);
    await pending;
    vi.useRealTimers();
    for (const answer of [{}, { customer: { id: 0, name: "X" } }, { customer: { id: 3, name: " " } }, { customer: { id: "3", name: "X" } }]) {
      await expect(recording(answer).client.createCustomer(SESSION, { name: "X", phone: "1", email: "", gstNo: "", state: "", address: "" }, "k")).rejects.toMatchObject({
        message: "The server sent a customer the desktop app cannot read.",
        code: "invalid_answer",
      });
    }
  });
});
