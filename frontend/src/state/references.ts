// Reference of a bill that has no register number: "OFF-YYYYMMDD-XXXXX".
const alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const suffixLength = 5;
// Largest multiple of 36 below 256; bytes at or above it are drawn again so every character is equally likely.
const byteLimit = 252;

export type RandomFill = (bytes: Uint8Array) => Uint8Array;

const cryptoFill: RandomFill = (bytes) => globalThis.crypto.getRandomValues(bytes);

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function randomBase36(length: number, fill: RandomFill = cryptoFill): string {
  let out = "";
  const bytes = new Uint8Array(length * 2);
  while (out.length < length) {
    fill(bytes);
    for (let i = 0; i < bytes.length && out.length < length; i += 1) {
      if (bytes[i] < byteLimit) out += alphabet[bytes[i] % 36];
    }
  }
  return out;
}

/** The local date of `now` and five random upper-case base-36 characters. */
export function makeOfflineReference(now: Date = new Date(), fill: RandomFill = cryptoFill): string {
  const day = `${now.getFullYear()}${pad2(now.getMonth() + 1)}${pad2(now.getDate())}`;
  return `OFF-${day}-${randomBase36(suffixLength, fill)}`;
}
