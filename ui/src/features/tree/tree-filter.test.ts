import { describe, expect, it } from "vitest";
import { addedNodes, filterGroups, filterQuery } from "./tree-filter";
import type { AppStore, NodeRef } from "../../types";

const SECRET = "5ecret0ffice".repeat(5) + "home";

const catalogue: AppStore = {
  groups: [
    {
      id: "g1",
      name: "Office",
      keys: [
        { id: "k1", name: "Laptop", authKey: `hskey-auth-Xb3kQ9aLm2Rt-${SECRET}` },
        { id: "k2", name: "Desk PC", authKey: "hskey-auth-bbbb" },
      ],
    },
    {
      id: "g2",
      name: "Café Zürich",
      keys: [
        { id: "k3", name: "Printer", authKey: "hskey-auth-cccc" },
        { id: "k4", name: "laptop spare", authKey: "hskey-auth-dddd" },
      ],
    },
    { id: "g3", name: "Home", keys: [] },
    {
      id: "g4",
      name: "Servers",
      // The auth key holds a group's name, but is too short to have a public prefix.
      keys: [{ id: "k5", name: "ÉLAN build", authKey: "hskey-auth-office-home" }],
    },
  ],
};

// What the filtered tree shows, as "Group: key, key".
const shown = (text: string, ...keep: NodeRef[]) =>
  filterGroups(catalogue.groups, filterQuery(text)!, keep).map(
    (g) => `${g.name}: ${g.keys.map((k) => k.name).join(", ")}`,
  );

describe("filterGroups", () => {
  it.each([
    ["a key name, any case", "LAP", ["Office: Laptop", "Café Zürich: laptop spare"]],
    ["a group name keeps all its keys", "office", ["Office: Laptop, Desk PC"]],
    ["accents in the name", "cafe zurich", ["Café Zürich: Printer, laptop spare"]],
    ["accents in the query", "élan", ["Servers: ÉLAN build"]],
    ["accents on neither side", "elan", ["Servers: ÉLAN build"]],
    [
      "full-width letters in the query (a compatibility form)",
      "\uff2c\uff21\uff30",
      ["Office: Laptop", "Café Zürich: laptop spare"],
    ],
    ["a group without keys", "  home ", ["Home: "]],
    ["a group and another's key", "pr", ["Café Zürich: Printer"]],
    [
      "both a group name and key names",
      "e",
      [
        "Office: Laptop, Desk PC",
        "Café Zürich: Printer, laptop spare",
        "Home: ",
        "Servers: ÉLAN build",
      ],
    ],
    // What `headscale preauthkeys list` shows: "hskey-auth-" and the 12 characters after it.
    ["a key's public prefix, any case", "xb3kq9alm2rt", ["Office: Laptop"]],
    ["a key's public prefix whole", "hskey-auth-Xb3kQ9aLm2Rt", ["Office: Laptop"]],
    ["the prefix's own start", "hskey", ["Office: Laptop"]],
    ["the secret after the prefix", "5ecret", []],
    ["the prefix running into the secret", "Lm2Rt-5e", []],
    ["nothing", "xyz", []],
  ])("%s: %j", (_, query, expected) => {
    expect(shown(query)).toEqual(expected);
  });

  it("treats a blank query as no filter", () => {
    expect(filterQuery("")).toBeNull();
    expect(filterQuery(" \t ")).toBeNull();
  });

  it("keeps the records of groups it does not cut down", () => {
    const [office] = filterGroups(catalogue.groups, filterQuery("office")!);
    expect(office).toBe(catalogue.groups[0]);
    const [cut] = filterGroups(catalogue.groups, filterQuery("printer")!);
    expect(cut).not.toBe(catalogue.groups[1]);
    expect(cut.keys[0]).toBe(catalogue.groups[1].keys[0]);
  });

  it("shows the node being renamed whatever its name, in its place", () => {
    expect(shown("laptop", { type: "key", groupId: "g1", keyId: "k2" })).toEqual([
      "Office: Laptop, Desk PC",
      "Café Zürich: laptop spare",
    ]);
    expect(shown("laptop", { type: "key", groupId: "g4", keyId: "k5" })).toEqual([
      "Office: Laptop",
      "Café Zürich: laptop spare",
      "Servers: ÉLAN build",
    ]);
    expect(shown("xyz", { type: "group", groupId: "g3" })).toEqual(["Home: "]);
    expect(
      shown("xyz", { type: "key", groupId: "g2", keyId: "k3" }, { type: "group", groupId: "g3" }),
    ).toEqual(["Café Zürich: Printer", "Home: "]);
  });
});

describe("addedNodes", () => {
  it("names the groups and keys that came, not those that went or changed", () => {
    const [office, cafe, home] = catalogue.groups;
    const after = [
      {
        ...office,
        name: "Renamed",
        keys: [office.keys[1], { id: "k9", name: "New key", authKey: "" }],
      },
      { id: "g9", name: "New group", keys: [{ id: "k8", name: "Its key", authKey: "" }] },
      cafe,
    ];
    expect(addedNodes([office, cafe, home], after)).toEqual([
      { type: "key", groupId: "g1", keyId: "k9" },
      { type: "group", groupId: "g9" },
    ]);
    expect(addedNodes(catalogue.groups, catalogue.groups)).toEqual([]);
  });
});
