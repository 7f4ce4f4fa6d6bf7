// Run at build time by node: writes the C++ list of every name and alias of the
// highlight.js grammars compiled into the program, so that a code block's
// language can be looked up without starting the script engine.
//   node list-highlight-languages.js OUTPUT BUNDLE [GRAMMAR...]
const fs = require('fs');
const vm = require('vm');
const [output, bundle, ...grammars] = process.argv.slice(2);
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(bundle, 'utf8'), context);
for (const grammar of grammars)
    vm.runInContext(fs.readFileSync(grammar, 'utf8'), context);
const hljs = context.hljs;
const names = new Set();
for (const name of hljs.listLanguages()) {
    names.add(name.toLowerCase());
    for (const alias of hljs.getLanguage(name).aliases || [])
        names.add(String(alias).toLowerCase());
}
const sorted = [...names].sort();
const lines = sorted.map(name => '    u"' + name.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"_s,');
fs.writeFileSync(output, `// Generated from the highlight.js grammars at build time; do not edit.
#include "code_languages.h"

#include <QSet>

using namespace Qt::StringLiterals;

bool isHighlightLanguage(const QString& name) {
    static const QSet<QString> known = {
${lines.join('\n')}
    };
    return known.contains(name);
}
`);
