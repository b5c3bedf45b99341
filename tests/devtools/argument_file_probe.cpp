// Prints the arguments quorvel would see after expanding argument files, one per line in
// brackets, so that a test can compare them with what the JDK's launcher makes of the same file.
#include <iostream>

#include "commands/argument_file.h"
#include "io/failure.h"

int main(int argc, char** argv) {
    try {
        for (const std::string& a : quorvel::ExpandArgumentFiles(std::vector<std::string>(argv + 1, argv + argc)))
            std::cout << "[" << a << "]\n";
    } catch (const quorvel::Failure& f) {
        std::cerr << f.what() << "\n";
        return f.code;
    }
    return 0;
}
