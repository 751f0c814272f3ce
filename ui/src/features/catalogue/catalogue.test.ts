import { describe, expect, it } from "vitest";
import {
  createGroup,
  createKey,
  deleteGroup,
  deleteKey,
  findKey,
  maskAuthKey,
  renameGroup,
  renameKey,
  sameNode,
  selectionAfterGroupDelete,
  selectionAfterKeyDelete,
  updateKey,
} from "./catalogue";
import { LONG_KEY, sampleStore } from "../../test/fixtures";
import type { AppStore, NodeRef } from "../../types";

describe("catalogue operations", () => {
  // Each case names the group whose record must be replaced; every other group must be the
  // very same object as before, and the input must be left as it was.
  const cases: {
    name: string;
    apply: (s: AppStore) => AppStore;
    changedGroup: string | null;
    view: (s: AppStore) => unknown;
    expected: unknown;
  }[] = [
    {
      name: "createGroup appends an empty group",
      apply: (s) => createGroup(s, "g3", "Lab"),
      changedGroup: null,
      view: (s) => s.groups.map((g) => [g.id, g.name, g.keys.length]),
      expected: [
        ["g1", "Office", 2],
        ["g2", "Home", 0],
        ["g3", "Lab", 0],
      ],
    },
    {
      name: "renameGroup renames only that group",
      apply: (s) => renameGroup(s, "g2", "House"),
      changedGroup: "g2",
      view: (s) => s.groups.map((g) => g.name),
      expected: ["Office", "House"],
    },
    {
      name: "deleteGroup removes the group with its keys",
      apply: (s) => deleteGroup(s, "g1"),
      changedGroup: null,
      view: (s) => s.groups.map((g) => g.id),
      expected: ["g2"],
    },
    {
      name: "createKey appends to that group",
      apply: (s) => createKey(s, "g1", "k3", "Phone", "hskey-auth-x"),
      changedGroup: "g1",
      view: (s) => s.groups[0].keys.map((k) => [k.id, k.name, k.authKey]),
      expected: [
        ["k1", "Laptop", LONG_KEY],
        ["k2", "Laptop", "short-key"],
        ["k3", "Phone", "hskey-auth-x"],
      ],
    },
    {
      name: "renameKey keeps the auth key",
      apply: (s) => renameKey(s, "g1", "k2", "Desktop"),
      changedGroup: "g1",
      view: (s) => s.groups[0].keys.map((k) => [k.name, k.authKey]),
      expected: [
        ["Laptop", LONG_KEY],
        ["Desktop", "short-key"],
      ],
    },
    {
      name: "updateKey sets name and auth key",
      apply: (s) => updateKey(s, "g1", "k1", "Tablet", "new-key"),
      changedGroup: "g1",
      view: (s) => s.groups[0].keys.map((k) => [k.name, k.authKey]),
      expected: [
        ["Tablet", "new-key"],
        ["Laptop", "short-key"],
      ],
    },
    {
      name: "deleteKey removes one key",
      apply: (s) => deleteKey(s, "g1", "k1"),
      changedGroup: "g1",
      view: (s) => s.groups[0].keys.map((k) => k.id),
      expected: ["k2"],
    },
  ];

  it.each(cases)("$name", ({ apply, changedGroup, view, expected }) => {
    const before = sampleStore();
    const snapshot = structuredClone(before);
    const after = apply(before);

    expect(view(after)).toEqual(expected);
    expect(before).toEqual(snapshot);
    expect(after).not.toBe(before);
    expect(after.groups).not.toBe(before.groups);
    for (const group of after.groups) {
      const old = before.groups.find((g) => g.id === group.id);
      if (!old) continue;
      if (group.id === changedGroup) expect(group).not.toBe(old);
      else expect(group).toBe(old);
    }
  });

  it("shares the untouched keys of a changed group", () => {
    const before = sampleStore();
    const after = renameKey(before, "g1", "k2", "Desktop");
    expect(after.groups[0].keys[0]).toBe(before.groups[0].keys[0]);
    expect(after.groups[0].keys[1]).not.toBe(before.groups[0].keys[1]);
  });

  it("tells keys of the same name apart by id", () => {
    const after = renameKey(sampleStore(), "g1", "k1", "Renamed");
    expect(after.groups[0].keys.map((k) => k.name)).toEqual(["Renamed", "Laptop"]);
    expect(findKey(after, "g1", "k2")?.authKey).toBe("short-key");
  });
});

describe("selection rules", () => {
  const g1: NodeRef = { type: "group", groupId: "g1" };
  const k1: NodeRef = { type: "key", groupId: "g1", keyId: "k1" };
  const k2: NodeRef = { type: "key", groupId: "g1", keyId: "k2" };

  it.each([
    [null, g1, false],
    [g1, { type: "group", groupId: "g1" } as NodeRef, true],
    [g1, { type: "group", groupId: "g2" } as NodeRef, false],
    [g1, k1, false],
    [k1, g1, false],
    [k1, { type: "key", groupId: "g1", keyId: "k1" } as NodeRef, true],
    [k1, k2, false],
    [k1, { type: "key", groupId: "g2", keyId: "k1" } as NodeRef, false],
  ])("sameNode(%o, %o) is %s", (a, b, expected) => {
    expect(sameNode(a, b)).toBe(expected);
  });

  it.each([
    ["the deleted group", g1, "g1", null],
    ["a key of the deleted group", k1, "g1", null],
    ["another group", g1, "g2", g1],
    ["nothing", null, "g1", null],
  ])("deleting a group clears %s only when it is inside", (_, selection, groupId, expected) => {
    expect(selectionAfterGroupDelete(selection, groupId)).toBe(expected);
  });

  it.each([
    ["the deleted key", k1, "k1", null],
    ["another key", k2, "k1", k2],
    ["its group", g1, "k1", g1],
  ])("deleting a key clears %s only when it is that key", (_, selection, keyId, expected) => {
    expect(selectionAfterKeyDelete(selection, keyId)).toBe(expected);
  });
});

describe("maskAuthKey", () => {
  it.each([
    ["", ""],
    ["abcdefghijklmn", "abcdefghijklmn"],
    ["abcdefghijklmno", "abcdefghij…lmno"],
    ["hskey-auth-0123456789abcdefghijXYZW", "hskey-auth…XYZW"],
  ])("%j is shown as %j", (authKey, shown) => {
    expect(maskAuthKey(authKey)).toBe(shown);
  });

  it("shortens every long key to 15 characters", () => {
    expect(maskAuthKey("x".repeat(15))).toHaveLength(15);
    expect(maskAuthKey("x".repeat(200))).toHaveLength(15);
  });
});
