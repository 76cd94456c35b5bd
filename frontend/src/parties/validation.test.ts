// The add-customer form's messages: one row per rule, then the rules that
// replace or stop one another.
import { describe, expect, it } from "vitest";
import { emptyCustomerForm, type NewCustomerForm } from "../state/appVariables";
import { customer } from "./testing/harness";
import { validateNewCustomer } from "./validation";

const listed = [customer(1, "Anita Sharma", "9876500012", { email: "Anita@Example.test" })];
const valid: NewCustomerForm = { ...emptyCustomerForm(), name: "Ravi Kumar", phone: "9876500099" };
const check = (fields: Partial<NewCustomerForm>, phoneDigits: number | null = 10) =>
  validateNewCustomer({ ...valid, ...fields }, { customers: listed, phoneDigits });

describe("add-customer validation", () => {
  it.each([
    ["name", { name: "   " }, 10, "Customer name is required."],
    ["name", { name: "x".repeat(256) }, 10, "Customer name must be 255 characters or fewer."],
    ["phone", { phone: " " }, 10, "Phone number is required."],
    ["phone", { phone: "1".repeat(21) }, null, "Phone number must be 20 characters or fewer."],
    ["phone", { phone: "98765" }, 10, "Phone number must be 10 digits."],
    ["phone", { phone: " 9876500012 " }, 10, "Phone number already exists."],
    ["email", { email: "ravi@example" }, 10, "Email must be a valid email address."],
    ["email", { email: " anita@example.TEST " }, 10, "Email already exists."],
    ["gstNo", { gstNo: "29abcde1234f1z5x" }, 10, "Enter a valid 15-character GSTIN."],
    ["gstNo", { gstNo: "99ABCDE1234F1Z5" }, 10, "The GSTIN must begin with a valid Indian state code."],
    ["state", { state: "Atlantis" }, 10, "Select a valid state or union territory."],
    ["state", { gstNo: "32ABCDE1234F1Z5", state: "29" }, 10, "The selected state must match the state code in the GSTIN."],
  ] as const)("%s %j gives its message", (field, fields, digits, message) => {
    expect(check(fields, digits)).toEqual({ [field]: message });
  });

  it("accepts a full valid form, and phone rules stop at the first that applies", () => {
    expect(check({ email: "ravi@example.in", gstNo: "29abcde1234f1z5", state: "Karnataka", address: "MG Road" })).toEqual({});
    // Without a digit count a long phone is only "too long", never "must be n digits".
    expect(check({ phone: "98a" }, null)).toEqual({});
    expect(check({ phone: "98a7650009" })).toEqual({ phone: "Phone number must be 10 digits." });
    // A GSTIN of letters is a bad state code, not a bad pattern; 25 and 28 are no longer codes.
    expect(check({ gstNo: "KAABCDE1234F1Z5" }).gstNo).toBe("The GSTIN must begin with a valid Indian state code.");
    expect(check({ gstNo: "28ABCDE1234F1Z5" }).gstNo).toBe("The GSTIN must begin with a valid Indian state code.");
    // An unknown GSTIN state raises no state mismatch.
    expect(check({ gstNo: "99ABCDE1234F1Z5", state: "29" })).toEqual({ gstNo: "The GSTIN must begin with a valid Indian state code." });
    expect(Object.keys(check({ name: "", phone: "", email: "x", gstNo: "1", state: "zz" })).sort()).toEqual(["email", "gstNo", "name", "phone", "state"]);
  });
});
