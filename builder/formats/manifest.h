// Reading a JAR manifest's main section: its logical lines (continuations joined), the value of
// one attribute, with the case-insensitive names the JAR tools use, and the references its
// Class-Path makes.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The logical lines of the manifest's main section, continuation lines joined; `rest` (when not
// null) receives the text after the main section. Never fails: a manifest with no blank line is
// all main section.
std::vector<std::string> MainSectionLines(const std::string& manifest, std::string* rest);

// True when the logical line is the attribute `name` (case-insensitive) followed by ':'.
bool HeaderIs(const std::string& line, const std::string& name);

// The value of a main-section attribute with its leading and trailing blanks removed; empty when
// the manifest has no such attribute.
std::string ManifestAttribute(const std::string& manifest, const std::string& name);

// Reads Main-Class from a manifest's main section; empty when there is none.
std::string ManifestMainClass(const std::string& manifest);

// One URL of a Class-Path value and what it names.
struct ClassPathReference {
    enum Kind { kRelative, kFile, kNotLocal };
    std::string url;   // as the manifest writes it
    Kind kind;         // relative to the JAR's folder, a file: URL, or a URL that names no local file
    std::string path;  // percent-decoded: relative (kRelative) or absolute (kFile); empty for kNotLocal
};

// The URLs of a Class-Path value, separated by blanks and line ends, in order. A URL with a
// scheme other than "file", or whose decoded path holds a zero byte (which would cut the name
// short in every system call), names no local file. Never fails.
std::vector<ClassPathReference> ClassPathReferences(const std::string& value);

// The manifest's name in a JAR ("META-INF/MANIFEST.MF"), compared without regard to case.
bool IsManifestName(const std::string& name);

}  // namespace quorvel
