#!/usr/bin/python3
"""Writes the sources of a made-up application for the pack loader benchmark: a main class in
package app whose static initialisation uses eight of COUNT classes of varied size in five
packages."""
import os
import random
import sys

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1698)
packages = ["app", "app.model", "app.view", "app.util", "app.io"]
names = []
for i in range(count):
    package = packages[i % len(packages)]
    names.append((package, "Part%03d" % i))

for package, name in names:
    folder = os.path.join(out, *package.split("."))
    os.makedirs(folder, exist_ok=True)
    lines = ["package %s;" % package, "", "public class %s {" % name]
    for f in range(rng.randint(2, 12)):
        lines.append('    public static final String TEXT%d = "%s";' % (f, "".join(
            rng.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(rng.randint(10, 60)))))
        lines.append("    private int value%d = %d;" % (f, rng.randint(0, 100000)))
    for m in range(rng.randint(2, 14)):
        lines.append("    public int compute%d(int x) {" % m)
        lines.append("        int y = x * %d + value0;" % rng.randint(1, 99))
        for s in range(rng.randint(1, 8)):
            lines.append("        if (y %% %d == %d) { y += TEXT0.length() * %d; } else { y ^= %d; }"
                         % (rng.randint(2, 9), rng.randint(0, 1), rng.randint(1, 9), rng.randint(1, 999)))
        lines.append("        return y;")
        lines.append("    }")
    lines.append("}")
    with open(os.path.join(folder, name + ".java"), "w") as f:
        f.write("\n".join(lines) + "\n")

main = ["package app;", "", "public class Main {", "    public static int touched;", "    static {"]
for package, name in names[:8]:
    main.append("        touched += new %s.%s().compute0(1);" % (package, name))
main += ["    }", "", "    public static void main(String[] arguments) {", "    }", "}"]
with open(os.path.join(out, "app", "Main.java"), "w") as f:
    f.write("\n".join(main) + "\n")
