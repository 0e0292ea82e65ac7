#!/usr/bin/env node
// Serves a built site folder (tools/web/build.sh's build-web/site) the way
// the game wants to be served: each file's precompressed .gz when the
// browser accepts gzip, the .wasm as application/wasm (so it compiles while
// it downloads), nothing outside the folder.
//
//   node tools/web/serve.js [DIR] [PORT]     # defaults build-web/site, 8080
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
};

function createServer(root) {
  root = path.resolve(root);
  return http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/'))
      name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    const headers = {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'Vary': 'Accept-Encoding',
    };
    let body = file;
    if (/\bgzip\b/.test(req.headers['accept-encoding'] || '') && fs.existsSync(file + '.gz')) {
      body = file + '.gz';
      headers['Content-Encoding'] = 'gzip';
    }
    fs.stat(body, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404).end();
        return;
      }
      headers['Content-Length'] = st.size;
      res.writeHead(200, headers);
      if (req.method === 'HEAD')
        res.end();
      else
        fs.createReadStream(body).pipe(res);
    });
  });
}

module.exports = { createServer };

if (require.main === module) {
  const root = process.argv[2] || path.join(__dirname, '../../build-web/site');
  const port = Number(process.argv[3] || 8080);
  createServer(root).listen(port, '127.0.0.1', () => {
    console.log(`serving ${path.resolve(root)} at http://127.0.0.1:${port}/`);
  });
}
