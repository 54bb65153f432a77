/*
 * Builds the manual page as one string: a fixed head, one section for each verb in the order
 * Verbs() gives them, and a fixed tail. Texts that come from elsewhere, such as the version,
 * names, summaries and help, pass through RoffEscape, while the fixed parts are written as
 * finished roff. Verbatim sets the help texts so that their own line breaks survive.
 */
#include "ManPage.h"

#include "Cli.h"

#include <sstream>

namespace Orvane::Cli {

// Works in one pass with a flag for the start of a line. The text ".x-y\" becomes "\&.x\-y\e": \&
// is a zero-width character that stops roff from taking the dot as a request, and \e prints a
// backslash.
std::string RoffEscape(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        // Set only after the test above, so that it speaks for the next character.
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

namespace {

// A help text as it prints, kept line for line.
void Verbatim(std::ostringstream& out, const std::string& text) {
    // The .nf request stops roff from joining and filling lines. The closing .fi works only at the
    // start of a line, so a text without a final newline gets one; otherwise .fi would print as
    // text and the rest of the page would stay unfilled.
    out << ".PP\n.nf\n" << RoffEscape(text);
    if (!text.empty() && text.back() != '\n')
        out << '\n';
    out << ".fi\n";
}

} // namespace

std::string ManPage(const std::string& version) {
    std::ostringstream out;
    // Minus signs here are escaped by hand, "\\-" in the literal giving \- on the page. New lines
    // must do the same, and a request such as .B has to stand at the start of an output line.
    out << ".TH SCRIVEL 1 \"\" \"Scrivel " << RoffEscape(version) << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "scrivel \\- capture, convert and inspect handwritten signatures from signature pads\n"
        << ".SH SYNOPSIS\n"
        << ".B scrivel\n.I VERB\n.RI [ OPTIONS ]\n.br\n"
        << ".B scrivel help\n.RI [ VERB ]\n.br\n"
        << ".B scrivel help \\-\\-man\n"
        << ".SH DESCRIPTION\n"
        << "The command\\-line tool of the Scrivel library. It captures a signature from the\n"
        << "pad that\n.I Scrivel.ini\n"
        << "configures or from the simulated pad, writes and reads signature records\n"
        << "(hexadecimal signature strings and signature files), renders them as images,\n"
        << "sends commands to the LCD of a pad and runs the pad simulator for other\n"
        << "programs. Each verb below is described by the text that\n"
        << ".B scrivel\n.I VERB\n.B \\-\\-help\nprints.\n"
        << ".SH VERBS\n";
    // The full stop after the summary is added here, so a summary that brings its own would end in
    // two.
    for (const auto& [name, verb] : Verbs()) {
        out << ".SS " << RoffEscape(name) << "\n" << RoffEscape(verb.Summary) << ".\n";
        Verbatim(out, verb.Usage);
    }
    // The limits and exit codes below are plain text and not taken from the constants. A change to
    // KeyFileLimit, for one, has to be repeated here by hand.
    out << ".SH ENVIRONMENT\n"
        << ".TP\n.B SCRIVEL_INI\n"
        << "The configuration file to read; without it\n.IR /etc/scrivel/Scrivel.ini .\n"
        << ".TP\n.B SCRIVEL_KEY\n"
        << "The key of enciphered records, as hexadecimal digits, when no key option is given.\n"
        << ".SH FILES\n"
        << ".TP\n.I /etc/scrivel/Scrivel.ini\n"
        << "The pad's configuration: transport, port, coordinate window, LCD geometry.\n"
        << ".TP\n.I share/scrivel/Scrivel.ini\n"
        << "Under the installation prefix: every key with its default, commented.\n"
        << ".TP\n.I share/scrivel/udev/70\\-scrivel.rules\n"
        << "Under the installation prefix: device permissions for pads, to fill in.\n"
        << ".SH EXIT STATUS\n"
        << "0 on success; 1 when the operation ran and failed (a record that does not read,\n"
        << "a pad that could not be opened or did not confirm) or its output could not be\n"
        << "written (standard output or a file: one line on standard error says why); 2\n"
        << "when the command line or the input could not be understood. Files are replaced\n"
        << "whole or not at all: a write that fails leaves the old file as it was.\n"
        << ".SH NOTES\n"
        << "The record ciphers (DES and SAFER with keys cut to 40 effective bits) keep\n"
        << "a record from casual reading only; they are no protection against a\n"
        << "determined attacker.\n"
        << ".PP\n"
        << "A signature holds at most 1048576 points; a capture drops and counts the rest.\n"
        << "Inputs are read up to a limit and refused past it: a signature file 43 MiB,\n"
        << "a signature string on standard input 87 MiB, JSON and ISO records 64 MiB,\n"
        << "a key file 4 KiB, an auto-key file 64 MiB, a recording 16 MiB. Files are\n"
        << "read only when they are regular files: a FIFO or a device is refused.\n"
        << ".SH SEE ALSO\n"
        << ".B scrivel\\-demo \\-\\-help\n"
        << "for the Qt demonstration program of the signature widget.\n";
    return out.str();
}

} // namespace Orvane::Cli
