/*
 * Turns the command line into an SOptions in two steps: one pass over the words, then a check that
 * the options suit the command. Nothing is printed and the program is not ended here; the first
 * problem found is put into the error field, which the caller has to look at before using the
 * rest. Help and version return at once and skip the final check. The usage text is kept here too,
 * next to the parser it describes.
 */
#include "cli/Options.h"

#include <cstdlib>

// The adjacent literals join into one string, so each line needs its own \n. Nothing ties this
// text to the code: an option, default, kind or exit status changed elsewhere has to be changed
// here by hand.
const char* const kUsage =
    "Usage: lumisave-cli COMMAND [OPTIONS]\n"
    "Recovers pictures (JPEG, HEIC/AVIF, PNG, camera RAW) and films (MP4, MOV, 3GP, M4V,\n"
    "AVI) from a FAT or NTFS card, drive or disk image.\n"
    "The source is only ever read, never written.\n"
    "\n"
    "Commands:\n"
    "  devices [IMAGE...]            list the drives that can be scanned, and the volumes\n"
    "                                in the disk images named\n"
    "  scan SOURCE [--types LIST] [--retry-time SECONDS] [--json]\n"
    "                                list every picture and film found on SOURCE: its\n"
    "                                path, size, quality, state (existing, deleted,\n"
    "                                lost) and date\n"
    "  recover SOURCE --to DIR [NAME...] [--types LIST] [--keep-folders]\n"
    "          [--overwrite | --keep-existing] [--report FILE.xml] [--retry-time SECONDS]\n"
    "          [--json]\n"
    "                                write every found item, or the NAMEs given (a path\n"
    "                                as scan lists it, or a name: IMG_0001.JPG), into DIR\n"
    "  image SOURCE --to CARD.img [--map CARD.map] [--retry-time SECONDS]\n"
    "                                copy a card to an image file first, as is best for\n"
    "                                a failing card: the healthy rest first, then the\n"
    "                                failing areas finely; run again to go on after an\n"
    "                                interruption (the map says what is copied)\n"
    "\n"
    "SOURCE is a device (/dev/sdb1) or a disk image: raw, split into pieces (card.001,\n"
    "card.002, ... or card.aa, card.ab, ...; name any piece) or an evidence image (card.E01\n"
    "and its segments). A partitioned image holding one FAT or NTFS volume is taken as it\n"
    "is; with several, name one as IMAGE@N (see 'devices').\n"
    "\n"
    "Options:\n"
    "  --to DIR          destination folder of 'recover' (better on another drive)\n"
    "  --keep-folders    write each item into its folders (DCIM/100CANON/...) below DIR;\n"
    "                    otherwise all side by side, a repeated name getting \" (2)\"\n"
    "  --overwrite       replace files of the same name without asking\n"
    "  --keep-existing   keep files of the same name without asking\n"
    "  --map CARD.map    the map of an image copy (default: CARD.img.map)\n"
    "  --retry-time SECONDS\n"
    "                    how long failing areas are read finely: by the image copy\n"
    "                    (300), and by scan and recover, which pass over them first\n"
    "                    and come back for the sectors a picture needs (no limit)\n"
    "  --report FILE.xml write a DFXML report of the recovery: the source, and each file\n"
    "                    written with its MD5 and SHA-256 and where its bytes lie\n"
    "                    (without either, a terminal asks; otherwise existing files are kept)\n"
    "  --types LIST      look only for these kinds, comma-separated (default: all):\n"
    "                    jpg, avi, mp4, mov, 3gp, m4v, heic, avif, png, cr2, cr3, crw,\n"
    "                    nef, arw, dng, orf, rw2, pef, srw, raf, kdc, gpr, tiff;\n"
    "                    raw means every camera RAW kind\n"
    "  --json            machine-readable output on standard output\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "Ctrl-C stops a scan or a recovery: what was found or written so far is kept.\n"
    "\n"
    "Exit status:\n"
    "  0  everything asked for was done\n"
    "  1  some items could not be written, or the work was interrupted\n"
    "  2  usage error, or the source cannot be opened or holds nothing to scan\n";

SOptions ParseOptions(int argc, char** argv)
{
    SOptions o;
    // Leaves out the program's name in argv[0], so argc must be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    // Rebuilds the command line as one string, this time with the program's name. Words that are
    // empty or hold blanks or quotes are put in single quotes, so that my card.img shows as 'my
    // card.img' and is still seen to be one word.
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        const bool quote = word.empty() || word.find_first_of(" \t'\"") != std::string::npos;
        o.commandLine += (i > 0 ? " " : "") + (quote ? "'" + word + "'" : word);
    }
    // Set by "--", after which no word is read as an option. That lets a NAME begin with a dash:
    // recover card.img --to out -- -x.jpg. A command not yet given can still follow it.
    bool onlyArgs = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!onlyArgs && w == "--") {
            onlyArgs = true;
        } else if (!onlyArgs && (w == "-h" || w == "--help")) {
            // Returns before the final check, so "scan --help" gives the help and no complaint
            // about a missing SOURCE. An error earlier on the line still comes first, since it has
            // already returned.
            o.command = ECommand::Help;
            return o;
        } else if (!onlyArgs && w == "--version") {
            o.command = ECommand::Version;
            return o;
        } else if (!onlyArgs && w == "--json") {
            o.json = true;
        } else if (!onlyArgs && w == "--keep-folders") {
            o.keepFolders = true;
        } else if (!onlyArgs && w == "--overwrite") {
            // Shares one field with --keep-existing, so if both are given the later one holds.
            o.existing = EExisting::Overwrite;
        } else if (!onlyArgs && w == "--keep-existing") {
            o.existing = EExisting::Keep;
        } else if (!onlyArgs && (w == "--types" || w.rfind("--types=", 0) == 0)) {
            // Options with a value come in two forms, "--types LIST" and "--types=LIST"; rfind
            // with position 0 tests for the prefix only. In the first form the next word is taken
            // as it stands, even if it begins with a dash.
            if (w == "--types" && i + 1 >= words.size()) {
                o.error = "--types needs a list of kinds";
                return o;
            }
            // Moving i on keeps the value from being read again as a word of its own; w still
            // refers to the option. In the other form 8 is the length of "--types=", so
            // "--types=jpg,png" gives "jpg,png". The other options cut off their own prefix
            // lengths likewise.
            const std::string list = w == "--types" ? words[++i] : w.substr(8);
            if (!ParseFormatNames(list, o.formats, o.error))
                return o;
            o.typesGiven = true;
        } else if (!onlyArgs && (w == "--report" || w.rfind("--report=", 0) == 0)) {
            if (w == "--report") {
                if (i + 1 >= words.size()) {
                    o.error = "--report needs a file name";
                    return o;
                }
                o.report = words[++i];
            } else {
                o.report = w.substr(9);
            }
            // Catches "--report=" and an empty next word. An empty name has to be refused here,
            // because the final check takes an empty report to mean that the option was not given.
            if (o.report.empty()) {
                o.error = "--report needs a file name";
                return o;
            }
        } else if (!onlyArgs && (w == "--map" || w.rfind("--map=", 0) == 0)) {
            // A missing next word becomes an empty string, so the one test below covers "--map" at
            // the end of the line, "--map=" and an empty word alike.
            o.map = w == "--map" ? (i + 1 < words.size() ? words[++i] : std::string()) : w.substr(6);
            if (o.map.empty()) {
                o.error = "--map needs a file name";
                return o;
            }
        } else if (!onlyArgs && (w == "--retry-time" || w.rfind("--retry-time=", 0) == 0)) {
            const std::string value =
                w == "--retry-time" ? (i + 1 < words.size() ? words[++i] : std::string()) : w.substr(13);
            char* end = nullptr;
            o.retrySeconds = std::strtod(value.c_str(), &end);
            // The whole value must be a number: "1.5" passes, while "30s" fails because strtod
            // stops at the s. An empty value needs its own test, as strtod gives 0 for it with end
            // at the terminator. Writing !(x >= 0) instead of x < 0 also refuses NaN, and the
            // upper limit refuses infinity.
            if (value.empty() || end == nullptr || *end != '\0' || !(o.retrySeconds >= 0) || o.retrySeconds > 1e7) {
                o.error = "--retry-time needs a number of seconds";
                return o;
            }
            // Noted separately because 0 is a valid time, so the value alone cannot show whether
            // the option was given.
            o.retryGiven = true;
        } else if (!onlyArgs && (w == "--to" || w.rfind("--to=", 0) == 0)) {
            if (w == "--to") {
                if (i + 1 >= words.size()) {
                    o.error = "--to needs a folder";
                    return o;
                }
                o.destination = words[++i];
            } else {
                // An empty folder passes here; for recover and image the final check refuses an
                // empty destination.
                o.destination = w.substr(5);
            }
        } else if (!onlyArgs && w.size() > 1 && w[0] == '-') {
            o.error = "unknown option " + w;
            return o;
        } else if (o.command == ECommand::None) {
            if (w == "devices")
                o.command = ECommand::Devices;
            else if (w == "scan")
                o.command = ECommand::Scan;
            else if (w == "recover")
                o.command = ECommand::Recover;
            else if (w == "image")
                o.command = ECommand::Image;
            else {
                o.error = "unknown command " + w;
                return o;
            }
        } else {
            o.args.push_back(w);
        }
    }
    // Only the first rule that applies is reported, so the order decides the message: a missing
    // command, then a missing SOURCE, then what does not suit the command. Most options are
    // recognised by a value other than the default, such as existing not being Ask. --to is shared
    // by recover and image, so the rule that refuses image the options of recover leaves it out. A
    // new option needs a rule here, or other commands accept it in silence.
    if (o.command == ECommand::None)
        o.error = "no command given";
    else if ((o.command == ECommand::Scan || o.command == ECommand::Recover || o.command == ECommand::Image) &&
             o.args.empty())
        o.error = "no SOURCE given";
    else if (o.command == ECommand::Image && o.args.size() > 1)
        o.error = "image takes one SOURCE";
    else if (o.command == ECommand::Image && o.destination.empty())
        o.error = "image needs --to CARD.img";
    else if (o.command != ECommand::Image && !o.map.empty())
        o.error = "--map belongs to image";
    else if (o.command != ECommand::Image && o.command != ECommand::Scan && o.command != ECommand::Recover &&
             o.retryGiven)
        o.error = "--retry-time belongs to image, scan and recover";
    else if (o.command == ECommand::Image &&
             (o.existing != EExisting::Ask || o.keepFolders || !o.report.empty() || o.json))
        o.error = "--keep-folders, --overwrite, --keep-existing, --report and --json belong to recover";
    else if (o.command == ECommand::Scan && o.args.size() > 1)
        o.error = "scan takes one SOURCE";
    else if (o.command == ECommand::Recover && o.destination.empty())
        o.error = "recover needs --to DIR";
    else if (o.command != ECommand::Recover && o.command != ECommand::Image &&
             (!o.destination.empty() || o.existing != EExisting::Ask || o.keepFolders || !o.report.empty()))
        o.error = "--to, --keep-folders, --overwrite, --keep-existing and --report belong to recover";
    else if (o.typesGiven && o.command != ECommand::Scan && o.command != ECommand::Recover)
        o.error = "--types belongs to scan and recover";
    // Returned with or without an error; when there is one, the other fields hold what was read up
    // to then.
    return o;
}
