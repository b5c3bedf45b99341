// Rhino's workload: a tokenizer and a recursive-descent parser built of closures, an evaluator
// over the trees, regular expressions over generated log lines, JSON written and read back,
// sorting and string building. Deterministic (its own random numbers), so that every run prints
// the same lines.
var seed = 12345;
function random() {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
}

function tokenizer(text) {
    var pattern = /\s*(\d+\.?\d*|[A-Za-z_]\w*|[-+*\/%()^,])/g;
    var tokens = [], match;
    while ((match = pattern.exec(text)) !== null) tokens.push(match[1]);
    var at = 0;
    return {
        peek: function () { return tokens[at]; },
        next: function () { return tokens[at++]; },
        done: function () { return at >= tokens.length; }
    };
}

function parser(text) {
    var t = tokenizer(text);
    function expect(token) {
        if (t.next() !== token) throw new Error("expected " + token + " in " + text);
    }
    function primary() {
        var token = t.next();
        if (token === "(") { var inner = sum(); expect(")"); return inner; }
        if (token === "-") return { op: "neg", a: primary() };
        if (/^\d/.test(token)) return { op: "num", value: parseFloat(token) };
        if (t.peek() === "(") {
            t.next();
            var args = [sum()];
            while (t.peek() === ",") { t.next(); args.push(sum()); }
            expect(")");
            return { op: "call", name: token, args: args };
        }
        return { op: "var", name: token };
    }
    function power() {
        var left = primary();
        if (t.peek() === "^") { t.next(); return { op: "^", a: left, b: power() }; }
        return left;
    }
    function level(next, ops) {
        return function () {
            var left = next();
            while (ops.indexOf(t.peek()) >= 0) left = { op: t.next(), a: left, b: next() };
            return left;
        };
    }
    var product = level(power, ["*", "/", "%"]);
    var sum = level(product, ["+", "-"]);
    var tree = sum();
    if (!t.done()) throw new Error("trailing input in " + text);
    return tree;
}

var functions = {
    max: function (args) { return Math.max.apply(null, args); },
    min: function (args) { return Math.min.apply(null, args); },
    sqrt: function (args) { return Math.sqrt(Math.abs(args[0])); }
};
var operations = {
    "+": function (a, b) { return a + b; }, "-": function (a, b) { return a - b; },
    "*": function (a, b) { return a * b; }, "/": function (a, b) { return b === 0 ? 0 : a / b; },
    "%": function (a, b) { return b === 0 ? 0 : a % b; }, "^": function (a, b) { return Math.pow(a, b % 4); }
};
function evaluate(node, scope) {
    switch (node.op) {
    case "num": return node.value;
    case "var": return scope[node.name] || 0;
    case "neg": return -evaluate(node.a, scope);
    case "call": return functions[node.name](node.args.map(function (a) { return evaluate(a, scope); }));
    default: return operations[node.op](evaluate(node.a, scope), evaluate(node.b, scope));
    }
}

function expression(depth) {
    var r = random();
    if (depth <= 0 || r < 0.2) return r < 0.1 ? String(Math.floor(random() * 100)) : ["x", "y", "z"][Math.floor(random() * 3)];
    if (r < 0.3) return "(" + expression(depth - 1) + ")";
    if (r < 0.38) return ["max", "min", "sqrt"][Math.floor(random() * 3)] + "(" + expression(depth - 1) + ", " + expression(depth - 1) + ")";
    if (r < 0.42) return "-" + expression(depth - 1);
    return expression(depth - 1) + " " + "+-*/%^".charAt(Math.floor(random() * 6)) + " " + expression(depth - 1);
}

// 1. Expressions: generated, parsed, evaluated in many scopes.
var total = 0, nodes = 0;
function count(node) { return 1 + (node.a ? count(node.a) : 0) + (node.b ? count(node.b) : 0) + (node.args ? node.args.reduce(function (s, a) { return s + count(a); }, 0) : 0); }
for (var i = 0; i < 3000; i++) {
    var tree = parser(expression(7));
    nodes += count(tree);
    for (var k = 0; k < 10; k++) {
        var value = evaluate(tree, { x: k, y: i % 17, z: 3.5 });
        if (isFinite(value)) total += value % 1000;
    }
}
print("expressions: " + nodes + " nodes, sum " + total.toFixed(3));

// 2. Log lines: generated, matched by regular expressions, counted by level and host.
var levels = ["INFO", "WARN", "ERROR", "DEBUG"], lines = [];
for (i = 0; i < 40000; i++) {
    lines.push("2024-0" + (1 + Math.floor(random() * 9)) + "-1" + Math.floor(random() * 10) + "T12:" +
               (10 + Math.floor(random() * 50)) + ":00 [" + levels[Math.floor(random() * 4)] + "] host" +
               Math.floor(random() * 20) + ".example: request " + Math.floor(random() * 100000) + " took " +
               Math.floor(random() * 2000) + " ms user=u" + Math.floor(random() * 500));
}
var line = /^(\d{4})-(\d{2})-(\d{2})T[\d:]+ \[(\w+)\] (host\d+)\.example: request (\d+) took (\d+) ms user=(u\d+)$/;
var byLevel = {}, slow = {}, users = {};
lines.forEach(function (text) {
    var m = line.exec(text);
    if (!m) throw new Error("no match: " + text);
    byLevel[m[4]] = (byLevel[m[4]] || 0) + 1;
    if (parseInt(m[7], 10) > 1500) slow[m[5]] = (slow[m[5]] || 0) + 1;
    users[m[8]] = true;
});
var joined = lines.join("\n");
var errors = joined.match(/\[ERROR\][^\n]*took 1\d{3} ms/g).length;
var masked = joined.replace(/user=u(\d+)/g, function (all, n) { return "user=#" + (n * 7 % 101); });
print("log: " + JSON.stringify(byLevel) + ", slow hosts " + Object.keys(slow).length + ", users " +
      Object.keys(users).length + ", slow errors " + errors + ", masked length " + masked.length);

// 3. JSON: records written, read back, grouped, sorted.
var records = [];
for (i = 0; i < 20000; i++) {
    records.push({ id: i, name: "item-" + Math.floor(random() * 1e6).toString(36), price: Math.round(random() * 10000) / 100,
                   tags: ["a", "b", "c", "d", "e"].filter(function () { return random() < 0.4; }),
                   nested: { depth: i % 7, ok: i % 3 === 0 } });
}
var text = JSON.stringify(records);
var back = JSON.parse(text, function (key, value) { return key === "price" ? value * 100 : value; });
var groups = {};
back.forEach(function (r) {
    var key = r.tags.join("") || "-";
    (groups[key] = groups[key] || []).push(r);
});
var summary = Object.keys(groups).sort().map(function (key) {
    var g = groups[key].sort(function (a, b) { return b.price - a.price || a.id - b.id; });
    return key + ":" + g.length + ":" + g[0].name;
});
print("json: " + text.length + " characters, " + summary.length + " groups, first " + summary.slice(0, 3).join(" "));

// 4. Closures: a memoised, curried pipeline.
function memo(f) {
    var cache = {};
    return function (n) { return n in cache ? cache[n] : (cache[n] = f(n)); };
}
var fib = memo(function (n) { return n < 2 ? n : (fib(n - 1) + fib(n - 2)) % 1000000007; });
function compose() {
    var fs = Array.prototype.slice.call(arguments);
    return function (x) { return fs.reduceRight(function (v, f) { return f(v); }, x); };
}
var pipeline = compose(function (x) { return x % 9973; }, function (x) { return x * 31 + 7; }, fib);
var acc = 0;
for (i = 0; i < 200000; i++) acc = (acc + pipeline(i % 1400)) % 1000000007;
print("closures: " + acc);
