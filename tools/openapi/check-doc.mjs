// Validates the server's API description and checks that every route
// carries its schemas: the reply (the envelope with its data schema), and
// the request where the route declares one.
//   node check-doc.mjs doc.json
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
let SwaggerParser;
try {
  SwaggerParser = require('@apidevtools/swagger-parser');
} catch {
  console.error('the OpenAPI validator is not installed: run scripts/setup.sh');
  process.exit(process.env.CI ? 1 : 77);
}

const text = readFileSync(process.argv[2], 'utf8');
const doc = JSON.parse(text);
const problems = [];

try {
  await SwaggerParser.validate(JSON.parse(text));
} catch (e) {
  problems.push(`not a valid OpenAPI description: ${e.message}`);
}

const methods = ['get', 'put', 'post', 'delete', 'patch', 'head', 'options'];
const isEnvelope = (s) => !!(s?.properties?.code && s?.properties?.msg && s?.required?.includes('code'));
// The data {} of a failure fits an object schema or a reference to one.
const takesEmptyObject = (s) => !!(s?.$ref || s?.allOf || (s?.type ?? 'object') === 'object');
// Record names: one style, the record's own name (no namespaces, no macros).
for (const name of Object.keys(doc.components?.schemas ?? {}))
  if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) problems.push(`schema ${name}: not a record name in PascalCase`);
let count = 0;
for (const [path, item] of Object.entries(doc.paths ?? {})) {
  for (const m of methods) {
    const op = item[m];
    if (!op) continue;
    count++;
    const where = `${m.toUpperCase()} ${path}`;
    const schema = op.responses?.['200']?.content?.['application/json']?.schema;
    if (!schema) {
      problems.push(`${where}: no reply schema`);
      continue;
    }
    if (schema.properties && !schema.properties.data && schema.required?.includes('code'))
      problems.push(`${where}: the envelope has no data schema`);
    if (!op.summary) problems.push(`${where}: no summary (the API registry's description of the route)`);
    const data = schema.properties?.data;
    if (isEnvelope(schema) && data && !takesEmptyObject(data) &&
        !(data.oneOf ?? []).some((d) => d.type === 'object' && d.maxProperties === 0))
      problems.push(`${where}: the data is no object, and the failure's {} is not documented`);
    const takesRequest = !!op.requestBody || (op.parameters ?? []).some((p) => p.in === 'query');
    if (takesRequest && !isEnvelope(schema) && !(schema.oneOf ?? []).some(isEnvelope))
      problems.push(`${where}: a reply without the envelope, and the envelope of a refused request is not documented`);
    const body = op.requestBody?.content;
    if (body) {
      const s = body['application/json']?.schema ?? body['multipart/form-data']?.schema;
      if (!s || (!s.properties && !s.$ref)) problems.push(`${where}: a request body without a record schema`);
    }
    if (op.security && !doc.components?.securitySchemes?.[Object.keys(op.security[0] ?? {})[0]])
      problems.push(`${where}: an unknown security scheme`);
    if (!op.tags?.length) problems.push(`${where}: no tag`);
  }
}
if (count === 0) problems.push('the description lists no route');

if (problems.length) {
  for (const p of problems) console.error(p);
  console.error(`${problems.length} problem(s) in ${count} operations`);
  process.exit(1);
}
console.log(`doc.json: valid, ${count} operations with their schemas`);
