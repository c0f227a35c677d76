// Prints the UTF-8 bytes, in hex, of each string literal in a file of one literal a line, as
// a JavaScript engine reads them.
'use strict';
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
    console.log(Buffer.from(new Function('return ' + line)(), 'utf8').toString('hex'));
}
