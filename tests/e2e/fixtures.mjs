// The catalogue the page's end-to-end tests start from. The stateful fake tool takes Laptop's
// key and refuses Old's as revoked; Home is empty.
export const LAPTOP = Object.freeze({ id: "k1", name: "Laptop", authKey: "hskey-auth-good-0123456789" });
export const OLD = Object.freeze({ id: "k2", name: "Old", authKey: "bad-key-revoked" });

// A fresh copy each call, so a test may add to its own. `keys`: Office's keys; `home`: whether
// the empty Home group follows it.
export function officeCatalogue({ keys = [LAPTOP, OLD], home = true } = {}) {
  return {
    groups: [
      { id: "g1", name: "Office", keys: keys.map((key) => ({ ...key })) },
      ...(home ? [{ id: "g2", name: "Home", keys: [] }] : []),
    ],
  };
}
