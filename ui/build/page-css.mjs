// Build steps for the page's one style sheet.
//
// 7.css styles every Windows 7 control there is (windows, tabs, sliders, list views, progress
// bars, scroll bars, ...); the page draws a handful of them. `trim7css` keeps the rules whose
// selectors can match something the page's own sources can put on screen and drops the rest,
// so the engine neither parses nor matches them. What the page can draw is read from its
// sources at build time (`pageVocabulary`): every element name its JSX writes and every word of
// its string literals (class names, roles, input types). A selector is dropped only when it
// names an element, class, role or input type that appears nowhere in them, so a new element
// with a 7.css class of its own keeps its 7.css rules without anyone listing them. 7.css's
// custom properties (on :root) stay, so the dark theme still overrides them.
import fs from "node:fs";
import path from "node:path";
import postcss from "postcss";
import ts from "typescript";

// Always on screen, whatever the sources say.
const ALWAYS_TAGS = ["html", "body"];

// Element names written in JSX and the words of every string literal and template text.
export function pageVocabulary(files) {
  const tags = new Set(ALWAYS_TAGS);
  const words = new Set();
  const addWords = (text) => {
    for (const word of text.split(/[^A-Za-z0-9_-]+/)) if (word) words.add(word);
  };
  for (const file of files) {
    const source = ts.createSourceFile(
      file,
      fs.readFileSync(file, "utf8"),
      ts.ScriptTarget.Latest,
      false,
      file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
    );
    const visit = (node) => {
      if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
        const name = node.tagName.getText(source);
        if (/^[a-z][a-z0-9]*$/.test(name)) tags.add(name);
      } else if (
        ts.isStringLiteral(node) ||
        ts.isNoSubstitutionTemplateLiteral(node) ||
        ts.isTemplateHead(node) ||
        ts.isTemplateMiddle(node) ||
        ts.isTemplateTail(node)
      ) {
        addWords(node.text);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return { tags, words };
}

// The page's own script files under `dir`, tests and test helpers left out.
export function pageSources(dir) {
  const files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    if (!entry.isFile() || !/\.tsx?$/.test(entry.name) || /\.test\.tsx?$/.test(entry.name))
      continue;
    if (file.split(path.sep).includes("test")) continue;
    files.push(file);
  }
  return files.sort();
}

// Drops the arguments of functional pseudo-classes (:not(...), :is(...)): what they name does
// not have to be on screen for the selector to match.
function withoutArguments(selector) {
  let out = "";
  let depth = 0;
  for (const char of selector) {
    if (char === "(") depth += 1;
    if (depth === 0) out += char;
    if (char === ")") depth -= 1;
  }
  return out;
}

// Whether one selector (no commas) can match something the page draws.
export function selectorMayMatch(selector, { tags, words }) {
  // Attribute values lose their quotes, so a compound never holds white space of its own.
  const plain = withoutArguments(selector).replace(/"([^"]*)"|'([^']*)'/g, (_, a, b) =>
    (a ?? b).replace(/[^A-Za-z0-9_-]/g, ""),
  );
  for (const compound of plain.trim().split(/\s*[\s>+~]\s*/)) {
    const tag = /^[a-zA-Z][a-zA-Z0-9]*/.exec(compound)?.[0];
    if (tag && !tags.has(tag.toLowerCase())) return false;
    for (const [, name] of compound.matchAll(/\.([A-Za-z0-9_-]+)/g)) {
      if (!words.has(name)) return false;
    }
    for (const [, , value] of compound.matchAll(
      /\[\s*(role|type)\s*[~|^$*]?=\s*([^\]\s]+)\s*\]/g,
    )) {
      if (!words.has(value)) return false;
    }
  }
  return true;
}

// 7.css without the rules that cannot match anything the page draws, and without keyframes
// that no kept rule names.
export function trim7css(cssText, vocabulary) {
  const root = postcss.parse(cssText);
  root.walkRules((rule) => {
    if (rule.parent?.type === "atrule" && /keyframes$/.test(rule.parent.name)) return;
    const kept = rule.selectors.filter((selector) => selectorMayMatch(selector, vocabulary));
    if (kept.length === 0) rule.remove();
    else rule.selectors = kept;
  });
  const named = new Set();
  root.walkDecls(/^(-webkit-)?animation(-name)?$/, (decl) => {
    for (const word of decl.value.split(/[\s,]+/)) named.add(word);
  });
  root.walkAtRules(/keyframes$/, (atRule) => {
    if (!named.has(atRule.params.trim())) atRule.remove();
  });
  // The page ships no source maps.
  root.walkComments((comment) => {
    if (comment.text.startsWith("# sourceMappingURL=")) comment.remove();
  });
  return root.toString();
}

// The Vite plugin: 7.css trimmed to what the sources in `srcDir` can draw, and the font lists of
// the platform the page is built for (src/fonts-PLATFORM.css, imported as ./fonts.css).
export function pageCss({ srcDir, platform }) {
  const fonts = path.join(srcDir, `fonts-${platform}.css`);
  if (!fs.existsSync(fonts))
    throw new Error(`no font lists for the platform "${platform}": ${fonts}`);
  return {
    name: "keyvane-page-css",
    enforce: "pre",
    resolveId(source, importer) {
      if (source === "./fonts.css" && importer && path.dirname(importer) === srcDir) return fonts;
      return null;
    },
    transform(code, id) {
      if (!id.split("?")[0].endsWith(path.join("7.css", "dist", "7.css"))) return null;
      for (const file of pageSources(srcDir)) this.addWatchFile(file);
      return { code: trim7css(code, pageVocabulary(pageSources(srcDir))), map: null };
    },
  };
}
