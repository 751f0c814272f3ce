import { describe, expect, it } from "vitest";
import { explainJoinFailure } from "./join-refusals";

describe("a refused join", () => {
  it.each([
    [
      "backend error: register request: http 401: authkey expired\n",
      "The server refused this key: it has expired.",
    ],
    [
      "backend error: register request: http 401: authkey already used\n",
      "The server refused this key: it was for one use and has been used.",
    ],
    [
      "backend error: register request: http 401: invalid pre auth key\n",
      "The server refused this key: it does not know it.",
    ],
  ])("puts the meaning of %j before the tool's text", (tool, meaning) => {
    expect(explainJoinFailure(tool)).toBe(`${meaning}\n${tool}`);
  });

  it.each([
    "backend error: invalid key: unable to validate API key\n",
    "Join cancelled.",
    "could not run the Tailscale CLI (program not found). Is Tailscale installed on this machine?",
  ])("leaves %j as the tool said it", (tool) => {
    expect(explainJoinFailure(tool)).toBe(tool);
  });
});
