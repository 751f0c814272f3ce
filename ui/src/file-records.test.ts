import { describe, expect, it } from "vitest";
import { distinctIds, fileRecords } from "./file-records";
import { sampleStore } from "./test/fixtures";
import type { AppStore } from "./types";

describe("ids the file repeats", () => {
  const key = (id: string, name = id) => ({ id, name, authKey: `auth-${name}` });
  const cases: { name: string; file: AppStore; groupIds: string[]; keyIds: string[][] }[] = [
    {
      name: "two groups sharing an id",
      file: {
        groups: [
          { id: "g", name: "A", keys: [] },
          { id: "g", name: "B", keys: [] },
        ],
      },
      groupIds: ["g", "g#2"],
      keyIds: [[], []],
    },
    {
      name: "two keys sharing an id in one group",
      file: { groups: [{ id: "g", name: "A", keys: [key("k", "x"), key("k", "y")] }] },
      groupIds: ["g"],
      keyIds: [["k", "k#2"]],
    },
    {
      name: "keys sharing an id across groups",
      file: {
        groups: [
          { id: "g1", name: "A", keys: [key("k", "x")] },
          { id: "g2", name: "B", keys: [key("k", "y")] },
        ],
      },
      groupIds: ["g1", "g2"],
      keyIds: [["k"], ["k#2"]],
    },
    {
      // The page's own id never takes one the file already uses.
      name: "a repeat whose obvious page id is taken",
      file: {
        groups: [
          { id: "g", name: "A", keys: [] },
          { id: "g", name: "B", keys: [] },
          { id: "g#2", name: "C", keys: [] },
        ],
      },
      groupIds: ["g", "g#3", "g#2"],
      keyIds: [[], [], []],
    },
  ];

  it.each(cases)("$name: one page id a record, the file's ids written back", (c) => {
    const before = structuredClone(c.file);
    const { store, ids } = distinctIds(c.file);
    expect(store.groups.map((g) => g.id)).toEqual(c.groupIds);
    expect(store.groups.map((g) => g.keys.map((k) => k.id))).toEqual(c.keyIds);
    expect(store.groups.map((g) => g.name)).toEqual(c.file.groups.map((g) => g.name));
    expect(fileRecords(store, ids)).toEqual(c.file);
    expect(c.file).toEqual(before);
  });

  it("leaves a catalogue without repeats as it is, on the way in and out", () => {
    const file = sampleStore();
    const { store, ids } = distinctIds(file);
    expect(store).toBe(file);
    expect(fileRecords(store, ids)).toBe(file);
  });
});
