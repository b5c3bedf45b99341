// Prints the table of build options, a row a line: the option, its second spelling ("-" for
// none), "switch" or "value", and its Maven parameter, separated by tabs, so that the plugin's
// test can hold the plugin's parameters against the table.
#include <iostream>

#include "commands/build_options.h"

int main() {
    for (const quorvel::BuildOption& row : quorvel::BuildOptionTable())
        std::cout << row.flag << "\t" << (row.alias ? row.alias : "-") << "\t" << (row.field.on ? "switch" : "value")
                  << "\t" << row.maven << "\n";
    return 0;
}
