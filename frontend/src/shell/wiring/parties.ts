// Choosing the bill's customer and doctor from the master lists, and opening
// their searches (the pencils and the customer shortcut). The parties
// workspace replaces this with its own routines (search, creation) later.
import { clampRedeemPoints, getDefaultCustomer, getDefaultDoctor, type CheckoutContext } from "../../checkout";
import { setPlaceOfSupplyFromCustomer } from "../../billing/views";
import type { ShellContext } from "../context";
import { registerHandlers } from "../handlers";

export function registerPartySelection(shell: ShellContext, checkout: CheckoutContext): void {
  const { state, vars } = shell;
  const selectCustomer = (customerId: number): void => {
    const customer = state.customers.find((c) => c.id === Number(customerId));
    if (!customer) return;
    state.selectedCustomerId = customer.id;
    setPlaceOfSupplyFromCustomer(state, vars, customer);
    state.customerName = customer.phone?.trim() ? customer.phone : customer.name;
    state.loyaltyRedeemPoints = clampRedeemPoints(checkout, state.loyaltyRedeemPoints);
    vars.customerSearchOpen = false;
    vars.customerTransactionsOpen = false;
    state.notice = `Customer selected: ${customer.name}.`;
    shell.setPendingFocus("use-customer");
    shell.scheduleAutosave();
    shell.render();
  };
  const selectDoctor = (doctorId: number): void => {
    const doctor = state.doctors.find((d) => d.id === Number(doctorId));
    if (!doctor) return;
    state.selectedDoctorId = doctor.id;
    state.doctorName = doctor.name;
    vars.doctorSearchOpen = false;
    state.notice = `Doctor selected: ${doctor.name}.`;
    shell.setPendingFocus("discount-input");
    shell.scheduleAutosave();
    shell.render();
  };
  registerHandlers(shell.registries, {
    selectCustomer,
    selectDoctor,
    selectDefaultCustomer: () => {
      const customer = getDefaultCustomer(checkout);
      if (customer) selectCustomer(customer.id);
    },
    selectDefaultDoctor: () => {
      const doctor = getDefaultDoctor(checkout);
      if (doctor) selectDoctor(doctor.id);
    },
    // The selected party stays selected until the typed text differs from its name.
    editCustomerSearch: () => {
      vars.customerSearchOpen = true;
      vars.customerTransactionsOpen = false;
      state.customerName = "";
      shell.setPendingFocus("customer-input");
      shell.render();
    },
    editDoctorSearch: () => {
      vars.doctorSearchOpen = true;
      state.doctorName = "";
      shell.setPendingFocus("doctor-input");
      shell.render();
    },
  });
}
