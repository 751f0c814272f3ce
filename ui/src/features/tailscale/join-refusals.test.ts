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

describe("a join refused over settings it would change", () => {
  const head =
    "Error: changing settings via 'tailscale up' requires mentioning all\n" +
    "non-default flags. To proceed, either re-run your command with --reset or\n" +
    "use the command below to explicitly mention the current value of\n" +
    "all non-default settings:\n\n\ttailscale up --auth-key=file:C:\\Temp\\k ";
  const refused =
    "Tailscale refused: this machine has settings that a join through Keyvane would change";
  const generic =
    "Tip: clear them by running tailscale set in a terminal with each of them at its default " +
    "value (tailscale set --help lists them), then try again.";

  it.each([
    [
      "Linux, several settings",
      head +
        "--force-reauth --login-server=https://h/ --accept-dns=false --accept-routes " +
        "--exit-node=100.64.0.9 --hostname='my laptop'\n\n",
      `${refused} (--accept-dns, --accept-routes, --exit-node, --hostname).\n` +
        "Tip: clear them by running tailscale set --accept-dns=true --accept-routes=false " +
        "--exit-node= --hostname= in a terminal, then try again.",
    ],
    [
      "Windows unattended",
      head + "--login-server=https://h/ --unattended\n\n",
      `${refused} (--unattended).\nTip: clear them by running tailscale set --unattended=false ` +
        "in a terminal, then try again.",
    ],
    [
      "netfilter and a quoted value with a flag inside",
      head + "--login-server=x --hostname='a --ssh b' --netfilter-mode=off\n\n",
      `${refused} (--hostname, --netfilter-mode).\nTip: clear them by running tailscale set ` +
        "--hostname= --netfilter-mode=on in a terminal, then try again.",
    ],
    [
      "tags cannot be cleared with set",
      head + "--login-server=x --advertise-tags=tag:a\n\n",
      `${refused} (--advertise-tags).\n${generic}`,
    ],
    [
      "the operator is never offered for clearing",
      head + "--login-server=x --operator=bob\n\n",
      `${refused} (--operator).\n${generic}`,
    ],
    [
      "names that are no flag names are left out",
      head + "--login-server=x --$(rm\\ -rf)=1 --shields-up\n\n",
      `${refused} (--shields-up).\nTip: clear them by running tailscale set --shields-up=false ` +
        "in a terminal, then try again.",
    ],
    ["no command after it", "requires mentioning all non-default flags", `${refused}.\n${generic}`],
  ])("%s: the settings and a clearing command, then the tool's text", (_, tool, meaning) => {
    expect(explainJoinFailure(tool)).toBe(`${meaning}\n${tool}`);
  });
});
