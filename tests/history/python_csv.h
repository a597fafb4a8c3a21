// Reads a CSV file with Python's csv module (an independent reader): the records as lists of
// fields, and whether the file starts with a UTF-8 byte order mark.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::test {

// Runs a small Python script over a CSV file and turns its printed output back into strings. The
// script prints the byte order mark result first, then one line per record, and the C++ side
// undoes the hex encoding. Records printed before a failure still end up in rows, so check ok
// before relying on them.
struct PythonCsv {
    bool ok = false;
    bool bom = false;
    std::vector<std::vector<std::string>> rows;
};

inline PythonCsv ReadWithPythonCsv(const std::string& path) {
    // Fields come back hex-encoded, so any byte survives the pipe.
    static const char* kScript = "import csv,sys\n"
                                 "p=sys.argv[1]\n"
                                 "raw=open(p,'rb').read()\n"
                                 "print('BOM' if raw.startswith(b'\\xef\\xbb\\xbf') else 'NOBOM')\n"
                                 "with open(p,encoding='utf-8-sig',newline='') as f:\n"
                                 "  for r in csv.reader(f, strict=True):\n"
                                 "    print(' '.join('x'+c.encode('utf-8').hex() for c in r))\n";
    std::string cmd = "/usr/bin/python3 -c \"$ORVANE_PY\" '" + path + "'";
    std::string env = kScript;
    // The shell started by popen inherits this variable and expands it inside double quotes, so
    // the script's own quotes and newlines need no escaping. It has to be set before popen.
    setenv("ORVANE_PY", env.c_str(), 1);
    PythonCsv out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    // In strict mode malformed CSV raises an exception in the script, so the exit status is not
    // zero and ok stays false.
    out.ok = pclose(p) == 0;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (first) {
            out.bom = line == "BOM";
            first = false;
            continue;
        }
        std::vector<std::string> row;
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t sp = line.find(' ', i);
            if (sp == std::string::npos) {
                sp = line.size();
            }
            // The line "x3130 x" gives "10" and then an empty field: the x keeps an empty field
            // visible as a lone x.
            std::string hex = line.substr(i + 1, sp - i - 1); // after the 'x'
            std::string field;
            for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
                field += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
            }
            row.push_back(field);
            i = sp + 1;
        }
        out.rows.push_back(row);
    }
    return out;
}

} // namespace orvane::test
