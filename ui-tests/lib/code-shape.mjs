// The shape of the pages' modules, read from their syntax trees: functions short enough to read
// at once, and imports that only run down the folders' layers.
import fs from "node:fs";
import path from "node:path";
import * as acorn from "acorn";

// The longest a function may run, its first and last lines counted.
export const MAX_FUNCTION_LINES = 150;

// The folders from the bottom up: a module imports from its own layer or those below it.
export const LAYERS = ["core", "widgets", "views", "shell"];

// A module's layer, from its path under ui/js: its first folder. A module outside the four
// folders starts a page (as boot.js and main.js do from shell/), so it sits on top.
export function layerOf(file) {
  const at = LAYERS.indexOf(file.split("/")[0]);
  return at >= 0 ? at : LAYERS.length;
}

const layerName = (at) => LAYERS[at] ?? "the top";

// The .js files under `dir`, as paths relative to it with "/" between folders, sorted.
export function moduleFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .map((f) => f.split(path.sep).join("/"))
    .filter((f) => f.endsWith(".js"))
    .sort();
}

export function parseModule(text, file = "module") {
  try {
    return acorn.parse(text, { ecmaVersion: "latest", sourceType: "module", locations: true });
  } catch (e) {
    throw new Error(`${file}: ${e.message}`);
  }
}

// Every node of the tree with its parent, depth first in source order.
function walk(node, visit, parent = null) {
  visit(node, parent);
  for (const key of Object.keys(node)) {
    if (key === "loc") continue;
    const value = node[key];
    if (Array.isArray(value)) {
      for (const child of value) if (child && typeof child.type === "string") walk(child, visit, node);
    } else if (value && typeof value.type === "string") {
      walk(value, visit, node);
    }
  }
}

const FUNCTIONS = new Set(["FunctionDeclaration", "FunctionExpression", "ArrowFunctionExpression"]);

const keyName = (key, computed) =>
  (!computed && key.type === "Identifier") || key.type === "PrivateIdentifier" ? (key.type === "PrivateIdentifier" ? "#" : "") + key.name
    : key.type === "Literal" ? String(key.value) : "[computed]";

// What a reader calls a function: its own name, or the name it is bound to or stored under.
function functionName(fn, parent) {
  if (fn.id) return fn.id.name;
  if (!parent) return "(anonymous)";
  if (parent.type === "VariableDeclarator" && parent.id.type === "Identifier") return parent.id.name;
  if ((parent.type === "Property" || parent.type === "MethodDefinition" || parent.type === "PropertyDefinition") && parent.value === fn) return keyName(parent.key, parent.computed);
  if (parent.type === "AssignmentExpression" && parent.right === fn) {
    const left = parent.left;
    if (left.type === "Identifier") return left.name;
    if (left.type === "MemberExpression") return keyName(left.property, left.computed);
  }
  if (parent.type === "ExportDefaultDeclaration") return "default";
  return "(anonymous)";
}

// The functions of one module that run over `max` lines: { name, line, lines }, in source order.
// A method's lines count from its name, where a reader sees it start.
export function longFunctions(text, file, max = MAX_FUNCTION_LINES) {
  const found = [];
  walk(parseModule(text, file), (node, parent) => {
    if (!FUNCTIONS.has(node.type)) return;
    const holder = parent && (parent.type === "MethodDefinition" || (parent.type === "Property" && (parent.method || parent.kind !== "init"))) ? parent : node;
    const line = holder.loc.start.line;
    const lines = node.loc.end.line - line + 1;
    if (lines > max) found.push({ name: functionName(node, parent), line, lines });
  });
  return found;
}

// The relative addresses a module imports, statically or with a written import(), and where.
function importsOf(text, file) {
  const found = [];
  walk(parseModule(text, file), (node) => {
    const source = (node.type === "ImportDeclaration" || node.type === "ExportAllDeclaration" || node.type === "ExportNamedDeclaration" || node.type === "ImportExpression") ? node.source : null;
    if (source && source.type === "Literal" && typeof source.value === "string" && source.value.startsWith(".")) {
      found.push({ to: source.value, line: node.loc.start.line });
    }
  });
  return found;
}

// The shape of the modules under `dir`: the functions over the limit as
// { file, name, line, lines }, and the imports that reach up a layer as
// { file, line, to, from: layer, into: layer }.
export function codeShape(dir, max = MAX_FUNCTION_LINES) {
  const long = [];
  const upward = [];
  for (const file of moduleFiles(dir)) {
    const text = fs.readFileSync(path.join(dir, file), "utf8");
    for (const fn of longFunctions(text, file, max)) long.push({ file, ...fn });
    const own = layerOf(file);
    for (const { to, line } of importsOf(text, file)) {
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), to));
      const into = layerOf(target);
      if (into > own) upward.push({ file, line, to: target, from: layerName(own), into: layerName(into) });
    }
  }
  return { long, upward };
}

export const describeLong = (f) => `${f.file}:${f.line} ${f.name} (${f.lines} lines)`;
export const describeUpward = (u) => `${u.file}:${u.line} imports ${u.to}: ${u.from} reaches up into ${u.into}`;

// The string literals of a module, template pieces included, counted: what a change of structure
// alone leaves as it was.
export function stringLiterals(text, file) {
  const counts = new Map();
  const add = (s) => counts.set(s, (counts.get(s) ?? 0) + 1);
  walk(parseModule(text, file), (node) => {
    if (node.type === "Literal" && typeof node.value === "string") add(node.value);
    else if (node.type === "TemplateElement") add(node.value.cooked ?? node.value.raw);
  });
  return counts;
}
