// After a change of structure alone, no page module reads a name it did not read before from
// outside itself: a piece moved out of a function that still uses one of that function's variables
// reads a global instead, and a moved function called with fewer arguments than it needs is named
// too. Run from anywhere in the tree:
//   node ui-tests/lib/free-names.mjs [REV]    (REV defaults to HEAD)
// It prints each module that gained such names, and exits 1 if any did.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { moduleFiles, parseModule } from "./code-shape.mjs";

// The names a module reads that none of its scopes declares, and `call:name/n<m` for a call of one
// of its own functions with fewer arguments than that function needs.
function free(text, file) {
  const ast = parseModule(text, file);
  const out = new Set();
  const declarePattern = (p, set) => {
    if (!p) return;
    switch (p.type) {
      case "Identifier": set.add(p.name); break;
      case "ObjectPattern": for (const q of p.properties) declarePattern(q.type === "RestElement" ? q.argument : q.value, set); break;
      case "ArrayPattern": for (const q of p.elements) declarePattern(q, set); break;
      case "RestElement": declarePattern(p.argument, set); break;
      case "AssignmentPattern": declarePattern(p.left, set); break;
    }
  };
  // Declarations hoisted to a function scope (var, functions in its body at top) and block ones.
  const collect = (stmts, set, fnScope) => {
    for (const s of stmts) {
      if (!s) continue;
      const d = s.type === "ExportNamedDeclaration" || s.type === "ExportDefaultDeclaration" ? s.declaration : s;
      if (!d) continue;
      if (d.type === "VariableDeclaration") for (const v of d.declarations) declarePattern(v.id, set);
      else if ((d.type === "FunctionDeclaration" || d.type === "ClassDeclaration") && d.id) set.add(d.id.name);
      else if (d.type === "ImportDeclaration") for (const sp of d.specifiers) set.add(sp.local.name);
    }
    if (fnScope) hoistVars(stmts, set);
  };
  const hoistVars = (node, set) => {
    if (!node || typeof node !== "object") return;
    if (Array.isArray(node)) { for (const n of node) hoistVars(n, set); return; }
    if (node.type && /Function/.test(node.type)) return;
    if (node.type === "VariableDeclaration" && node.kind === "var") for (const v of node.declarations) declarePattern(v.id, set);
    for (const k of Object.keys(node)) if (k !== "type" && typeof node[k] === "object") hoistVars(node[k], set);
  };
  const resolve = (name, chain) => chain.some((s) => s.has(name));
  // Module functions and the arguments they need: a call with fewer is reported.
  const needs = new Map();
  for (const st of ast.body) {
    const d = st.type === "ExportNamedDeclaration" || st.type === "ExportDefaultDeclaration" ? st.declaration : st;
    if (d?.type === "FunctionDeclaration" && d.id) needs.set(d.id.name, d.params.filter((p) => p.type !== "AssignmentPattern" && p.type !== "RestElement").length);
    if (d?.type === "VariableDeclaration") for (const v of d.declarations) if (v.id.type === "Identifier" && v.init && /Function/.test(v.init.type)) needs.set(v.id.name, v.init.params.filter((p) => p.type !== "AssignmentPattern" && p.type !== "RestElement").length);
  }
  const visit = (node, chain, parent, key) => {
    if (!node || typeof node.type !== "string") return;
    switch (node.type) {
      case "Program": { const s = new Set(); collect(node.body, s, true); for (const n of node.body) visit(n, [s], node); return; }
      case "FunctionDeclaration": case "FunctionExpression": case "ArrowFunctionExpression": {
        const s = new Set();
        if (node.type === "FunctionExpression" && node.id) s.add(node.id.name);
        for (const p of node.params) declarePattern(p, s);
        s.add("arguments");
        if (node.body.type === "BlockStatement") collect(node.body.body, s, true);
        const c = [s, ...chain];
        for (const p of node.params) visitPattern(p, c);
        if (node.body.type === "BlockStatement") for (const n of node.body.body) visit(n, c, node.body);
        else visit(node.body, c, node);
        return;
      }
      case "ClassDeclaration": case "ClassExpression": {
        const s = new Set(); if (node.id) s.add(node.id.name);
        const c = [s, ...chain];
        visit(node.superClass, c, node);
        for (const m of node.body.body) { if (m.computed) visit(m.key, c, m); visit(m.value, c, m); }
        return;
      }
      case "BlockStatement": case "StaticBlock": { const s = new Set(); collect(node.body, s, false); const c = [s, ...chain]; for (const n of node.body) visit(n, c, node); return; }
      case "ForStatement": case "ForInStatement": case "ForOfStatement": {
        const s = new Set(); const init = node.init ?? node.left;
        if (init?.type === "VariableDeclaration") for (const v of init.declarations) declarePattern(v.id, s);
        const c = [s, ...chain];
        for (const k of ["init", "left", "test", "update", "right", "body"]) if (node[k]) visit(node[k], c, node, k);
        return;
      }
      case "CatchClause": { const s = new Set(); declarePattern(node.param, s); const c = [s, ...chain]; if (node.param) visitPattern(node.param, c); visit(node.body, c, node); return; }
      case "SwitchStatement": { const s = new Set(); for (const cs of node.cases) collect(cs.consequent, s, false); const c = [s, ...chain]; visit(node.discriminant, c, node); for (const cs of node.cases) { visit(cs.test, c, cs); for (const n of cs.consequent) visit(n, c, cs); } return; }
      case "VariableDeclaration": for (const d of node.declarations) { visitPattern(d.id, chain); visit(d.init, chain, d); } return;
      case "Identifier": if (!resolve(node.name, chain)) out.add(node.name); return;
      case "MemberExpression": visit(node.object, chain, node); if (node.computed) visit(node.property, chain, node); return;
      case "Property": if (node.computed) visit(node.key, chain, node); if (parent?.type === "ObjectPattern") visitPattern(node.value, chain); else visit(node.value, chain, node); return;
      case "PropertyDefinition": case "MethodDefinition": if (node.computed) visit(node.key, chain, node); visit(node.value, chain, node); return;
      case "LabeledStatement": visit(node.body, chain, node); return;
      case "BreakStatement": case "ContinueStatement": return;
      case "ImportDeclaration": return;
      case "ExportNamedDeclaration": if (node.declaration) visit(node.declaration, chain, node); else if (!node.source) for (const sp of node.specifiers) visit(sp.local, chain, sp); return;
      case "ExportAllDeclaration": return;
      case "AssignmentExpression": if (node.left.type === "Identifier" || node.left.type === "MemberExpression") visit(node.left, chain, node); else visitPattern(node.left, chain); visit(node.right, chain, node); return;
      case "MetaProperty": return;
      case "CallExpression":
        if (node.callee.type === "Identifier" && needs.has(node.callee.name) && !chain.slice(0, -1).some((sc) => sc.has(node.callee.name))
          && node.arguments.length < needs.get(node.callee.name) && !node.arguments.some((a) => a.type === "SpreadElement")) out.add(`call:${node.callee.name}/${node.arguments.length}<${needs.get(node.callee.name)}`);
        break;
    }
    for (const k of Object.keys(node)) {
      if (k === "type") continue;
      const v = node[k];
      if (Array.isArray(v)) for (const x of v) visit(x, chain, node, k);
      else if (v && typeof v.type === "string") visit(v, chain, node, k);
    }
  };
  const visitPattern = (p, chain) => {
    if (!p) return;
    switch (p.type) {
      case "Identifier": if (!resolve(p.name, chain)) out.add(p.name); return;
      case "ObjectPattern": for (const q of p.properties) { if (q.type === "RestElement") visitPattern(q.argument, chain); else { if (q.computed) visit(q.key, chain, q); visitPattern(q.value, chain); } } return;
      case "ArrayPattern": for (const q of p.elements) visitPattern(q, chain); return;
      case "RestElement": visitPattern(p.argument, chain); return;
      case "AssignmentPattern": visitPattern(p.left, chain); visit(p.right, chain, p); return;
      case "MemberExpression": visit(p, chain, null); return;
    }
  };
  visit(ast, [], null);
  return out;
}

const rev = process.argv[2] ?? "HEAD";
const top = execFileSync("git", ["rev-parse", "--show-toplevel"]).toString().trim();
const js = path.join(top, "ui/js");
let bad = 0;
for (const file of moduleFiles(js)) {
  let old = "";
  try {
    old = execFileSync("git", ["-C", top, "show", `${rev}:ui/js/${file}`], { stdio: ["ignore", "pipe", "ignore"], maxBuffer: 1 << 26 }).toString();
  } catch {
    // A new module: every name it reads from outside is new.
  }
  const before = old ? free(old, file) : new Set();
  const added = [...free(fs.readFileSync(path.join(js, file), "utf8"), file)].filter((n) => !before.has(n));
  if (!added.length) continue;
  bad += 1;
  console.log(`${file}: ${added.join(", ")}`);
}
console.log(bad ? `${bad} modules read new names from outside` : `no module reads a name from outside that it did not at ${rev}`);
process.exit(bad ? 1 : 0);
