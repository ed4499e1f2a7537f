// A static file server for the browser build, on 127.0.0.1 only.
//   node scripts/web-server.mjs SITE_DIR [PORT]     (PORT 0 picks a free one)
// Prints "serving http://127.0.0.1:PORT/" once it listens. WebAssembly must be served as
// application/wasm for the pages to compile it while it downloads.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.sndh': 'application/octet-stream',
};

export function serve(siteDir, port = 0) {
  const root = resolve(siteDir);
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      let file = normalize(join(root, path));
      if (file !== root && !file.startsWith(root + sep)) throw new Error('outside');
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
                           'Cache-Control': 'no-cache' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found\n');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(new URL(import.meta.url).pathname)) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node scripts/web-server.mjs SITE_DIR [PORT]');
    process.exit(2);
  }
  try {
    if (!(await stat(dir)).isDirectory()) throw new Error('not a folder');
  } catch (e) {
    console.error(`web-server: ${dir}: ${e.message}`);
    process.exit(3);
  }
  const p = port === undefined ? 8000 : Number(port);
  if (!Number.isInteger(p) || p < 0 || p > 65535) {
    console.error(`web-server: not a port: ${port}`);
    process.exit(2);
  }
  serve(dir, p).then(
    (s) => console.log(`serving http://127.0.0.1:${s.address().port}/`),
    (e) => { console.error(`web-server: ${e.message}`); process.exit(1); });
}
