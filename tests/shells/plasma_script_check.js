// Runs a wallpaper script the way Plasma's shell runs it, against stand-ins of its desktop
// objects, and checks that every desktop ends up with the image plugin showing the expected
// image and that nothing else was written.
//   node plasma_script_check.js SCRIPT-FILE EXPECTED-IMAGE DESKTOP-COUNT
'use strict';
const fs = require('fs');
const [scriptFile, expected, count] = process.argv.slice(2);
const desktops = [];
for (let i = 0; i < Number(count); ++i) {
    desktops.push({
        wallpaperPlugin: 'org.kde.color',
        currentConfigGroup: [],
        writes: [],
        writeConfig(key, value) { this.writes.push([this.currentConfigGroup.join('/'), key, value]); },
    });
}
new Function('desktops', fs.readFileSync(scriptFile, 'utf8'))(() => desktops);
for (const d of desktops) {
    const w = d.writes;
    if (d.wallpaperPlugin !== 'org.kde.image' || w.length !== 1 || w[0][0] !== 'Wallpaper/org.kde.image/General' ||
        w[0][1] !== 'Image' || w[0][2] !== expected) {
        console.error('desktop left as', d.wallpaperPlugin, JSON.stringify(w));
        process.exit(1);
    }
}
