// The catalogue the page's end-to-end tests start from. The stateful fake tool takes Laptop's
// key and refuses Old's as one its server does not know; Home is empty.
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

// The "-windowed" twins of some test files (tests/e2e/CMakeLists.txt) run them with
// KEYVANE_E2E_TREE=windowed: every catalogue they start from gets filler groups after its own
// ones, enough rows for the tree to draw only the groups in view, so the same steps run on a
// windowed tree as well. `expectTreeDrawn` (page-support.mjs) checks that it is.
export const WINDOWED_TREE = process.env.KEYVANE_E2E_TREE === "windowed";
const FILLER_GROUPS = 100;
export const isFiller = (group) => group.id.startsWith("filler-");

// Names no test's filter or type-ahead reaches: "Zone 7" with "Unit 7.1" ... "Unit 7.5".
export function fillerGroups() {
  return Array.from({ length: FILLER_GROUPS }, (_, g) => ({
    id: `filler-${g}`,
    name: `Zone ${g + 1}`,
    keys: Array.from({ length: 5 }, (_, k) => ({ id: `filler-${g}-${k}`, name: `Unit ${g + 1}.${k + 1}`, authKey: "" })),
  }));
}

// `catalogue` as the test wrote it, or on a windowed tree with the fillers after it.
export const onTestTree = (catalogue) =>
  WINDOWED_TREE ? { ...catalogue, groups: [...catalogue.groups, ...fillerGroups()] } : catalogue;

// A catalogue read back, without the fillers.
export const withoutFillers = (catalogue) => ({ ...catalogue, groups: catalogue.groups.filter((g) => !isFiller(g)) });
