// Checks the API description against the server that serves it: every
// read route (GET, or a POST whose name starts with "get" or "find"),
// called with the example the documentation page would fill in (each
// number at its documented minimum), answers a reply that the documented
// schema accepts, nulls included; a list route's example succeeds (code 0).
// Host-module routes are left out: they run the host's programs.
//   node check-live.mjs <server base URL> <token>
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let Ajv;
try {
  Ajv = require('ajv');
} catch {
  console.error('the JSON schema validator is not installed: run scripts/setup.sh');
  process.exit(process.env.CI ? 1 : 77);
}

const [base, token] = process.argv.slice(2);
const hostModules = new Set(['account', 'journal', 'services', 'overview', 'network', 'storage', 'qarn']);
const doc = await (await fetch(`${base}/swagger/doc.json`)).json();
const schemas = doc.components?.schemas ?? {};

const resolve = (s) => {
  let seen = 0;
  while (s?.$ref && seen++ < 20) s = schemas[s.$ref.split('/').pop()];
  return s ?? {};
};

// The example as the documentation page builds it.
function sample(s, depth = 0) {
  s = resolve(s);
  if (depth > 6) return null;
  if (s.example !== undefined) return s.example;
  if (s.enum) return s.enum[0];
  if (s.allOf) return sample(s.allOf[0], depth + 1);
  if (s.oneOf) return sample(s.oneOf[0], depth + 1);
  switch (s.type) {
    case 'integer':
    case 'number':
      return s.minimum !== undefined ? s.minimum + (s.exclusiveMinimum ? 1 : 0) : 0;
    case 'boolean':
      return true;
    case 'string':
      return s.format === 'date-time' ? new Date().toISOString() : 'string';
    case 'array':
      return [sample(s.items ?? {}, depth + 1)];
    default: {
      const o = {};
      for (const [k, p] of Object.entries(s.properties ?? {})) o[k] = sample(p, depth + 1);
      return o;
    }
  }
}

// OpenAPI 3.0 schema -> JSON Schema (draft 7): nullable and the boolean
// exclusive bounds.
function convert(s) {
  if (Array.isArray(s)) return s.map(convert);
  if (!s || typeof s !== 'object') return s;
  const o = {};
  for (const [k, v] of Object.entries(s)) {
    if (k === 'nullable' || k === 'example' || k === 'exclusiveMinimum' || k === 'exclusiveMaximum') continue;
    o[k] = k === 'properties' ? Object.fromEntries(Object.entries(v).map(([n, p]) => [n, convert(p)])) : convert(v);
  }
  if (s.exclusiveMinimum === true) {
    o.exclusiveMinimum = o.minimum;
    delete o.minimum;
  }
  if (s.exclusiveMaximum === true) {
    o.exclusiveMaximum = o.maximum;
    delete o.maximum;
  }
  if (!s.nullable) return o;
  if (o.type && !o.allOf && !o.$ref) return { ...o, type: [o.type, 'null'] };
  return { anyOf: [o, { type: 'null' }] };
}

const ajv = new Ajv({ strict: false, validateFormats: false, allErrors: false });
const components = { schemas: Object.fromEntries(Object.entries(schemas).map(([k, v]) => [k, convert(v)])) };
const problems = [];
let checked = 0;
for (const [path, item] of Object.entries(doc.paths ?? {})) {
  for (const [method, op] of Object.entries(item)) {
    const name = path.split('/').pop();
    const read = method === 'get' || (method === 'post' && /^(get|find)/.test(name));
    if (!read || path.includes('{') || hostModules.has(op.tags?.[0])) continue;
    const reply = op.responses?.['200']?.content?.['application/json']?.schema;
    if (!reply) continue;
    const where = `${method.toUpperCase()} ${path}`;
    const query = new URLSearchParams();
    for (const p of op.parameters ?? []) if (p.in === 'query' && p.required) query.set(p.name, String(sample(p.schema)));
    const body = op.requestBody?.content?.['application/json']?.schema;
    const init = { method: method.toUpperCase(), headers: { 'x-token': token } };
    if (body) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(sample(body));
    }
    const q = query.toString();
    const res = await fetch(`${base}${path}${q ? `?${q}` : ''}`, init);
    const text = await res.text();
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      if (reply.format === 'binary' || (reply.oneOf ?? []).some((s) => s.format === 'binary')) continue;
      problems.push(`${where}: the reply is no JSON: ${text.slice(0, 80)}`);
      continue;
    }
    checked++;
    const validate = ajv.compile({ allOf: [convert(reply)], components });
    if (!validate(value))
      problems.push(`${where}: the reply does not fit its schema: ${ajv.errorsText(validate.errors)}: ${text.slice(0, 300)}`);
    const data = resolve(reply.properties?.data);
    if (data.properties?.list && data.properties?.total && value.code !== 0)
      problems.push(`${where}: the documented example of a list fails: ${value.msg}`);
  }
}
if (checked === 0) problems.push('no read route was checked');
if (problems.length) {
  for (const p of problems) console.error(p);
  process.exit(1);
}
console.log(`live replies: ${checked} read routes answer as their schemas say`);
