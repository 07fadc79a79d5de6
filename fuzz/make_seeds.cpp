// Writes the seed corpora of the fuzz targets, one directory per target under
// the directory given, from readable values:
//
//   make_seeds DIR   ->  DIR/quoted_reader  DIR/config_roundtrip  DIR/scan_bulletins
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "memory_faults.h"
#include "scan_input.h"

namespace {

using namespace std::string_view_literals;

// Accepts a directory that is already there, so a second run over the same DIR succeeds. mkdir
// makes one level at a time, which is why main makes the root before the three directories in it;
// the parent of DIR must exist beforehand.
void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

// One test at the end covers the whole path: a failed open leaves the stream in a failed state,
// write then does nothing, and the test finds it. trunc replaces a seed of the same name from an
// earlier run, and binary keeps the CR and LF bytes as they are given.
void writeSeed(const std::string& dir, const std::string& name, std::string_view bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, because close flushes the buffer: a disk that fills up may show itself
  // only here, and a test made earlier would let a short seed pass.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// The seven values are matched to the members of Config by position, so their order here must
// follow the order of the members.
arrivo::Config typicalConfig() {
  return {"Harbor Lights BBS",   "Morgan Quill", "USERS.DAT", "display/BULLET8.BBS",
          "display/BULLET8.ANS", "04/01/94",     "R"};
}

// ---- arrivo.cfg as setup writes it and as a SysOp might edit it.

void quotedReaderSeeds(const std::string& dir) {
  const std::string setupWritten = arrivo::configFileText(typicalConfig());
  writeSeed(dir, "setup_written.cfg", setupWritten);
  writeSeed(dir, "setup_blanks_and_commas.cfg",
            arrivo::configFileText({"  My BBS, Inc.  ", "", "C:\\BBS\\USERS.DAT", "NEW.BBS", "NEW.ANS", "", "a"}));
  // Unquoted values, with blanks and a tab around them, a comma inside the first one, and two
  // values sharing one line: six lines, where setup's form is tried by the seeds above.
  writeSeed(dir, "hand_edited_commas.cfg",
            "  My BBS, Inc.  \r\nMorgan Quill\r\nUSERS.DAT\r\n\"NEW.BBS\" , NEW.ANS\r\n\t04/01/94 \r\nA\r\n");
  writeSeed(dir, "lf_only.cfg", "\"Harbor Lights BBS\"\n\"Morgan Quill\"\nUSERS.DAT\nNEW.BBS\nNEW.ANS\n04/01/94\nR\n");
  writeSeed(dir, "lf_then_cr.cfg", "Harbor\n\rLights\r\n,,\r\n\n\n\r\r\n");
  writeSeed(dir, "ctrl_z_after.cfg", setupWritten + "\x1a\"after the end\"\r\n");
  // The Ctrl-Z lands after byte 40 and the rest of the text follows it unchanged. The second
  // substr throws if the text is shorter than 40 bytes, so the typical configuration must stay
  // longer than that.
  writeSeed(dir, "ctrl_z_inside.cfg", setupWritten.substr(0, 40) + "\x1a" + setupWritten.substr(40));
  // Quotes where a reader may lose its place: inside a quoted value, around nothing, before a
  // comma with blanks after it, directly followed by more text, and opened without being closed on
  // the line.
  writeSeed(dir, "inner_quote.cfg", "\"AB \"CD\" EF\"\r\n\"\"\r\n\"x\",\"y\"  ,z\r\n\"u\"v\r\n\"w\r\n");
  // Seven values are written and the text is cut after 30 bytes, counting five for each one-letter
  // value: two quotes, the letter, CR and LF. Longer letters or another line end would move the
  // cut into the middle of a value.
  writeSeed(dir, "six_values.cfg", arrivo::configFileText({"A", "B", "C", "D", "E", "F", ""}).substr(0, 6 * 5));
  // Takes off the last two bytes, the CR and LF that end the last line, so that the file ends
  // right after its last value.
  writeSeed(dir, "no_last_line_end.cfg", setupWritten.substr(0, setupWritten.size() - 2));
  // The sv suffix takes the length from the literal itself. Without it the string would be built
  // from a char pointer and end at the first NUL, after two bytes.
  writeSeed(dir, "nul_bytes.cfg", std::string("\"a\0b\"\r\n\0\0c\r\n  \0  \r\n"sv) + setupWritten);
  writeSeed(dir, "trailing_spaces.cfg", setupWritten.substr(0, 60) + "    ");
}

// ---- seven values separated by NUL bytes.

std::string joinValues(std::initializer_list<std::string_view> values) {
  std::string bytes;
  for (std::string_view value : values) {
    // Appended as a character, which adds one byte; the string literal "\0" would add nothing,
    // since its length is measured up to the first NUL.
    if (!bytes.empty()) bytes += '\0';
    bytes += value;
  }
  return bytes;
}

void roundtripSeeds(const std::string& dir) {
  writeSeed(dir, "typical",
            joinValues({"Harbor Lights BBS", "Morgan Quill", "USERS.DAT", "display/BULLET8.BBS", "display/BULLET8.ANS",
                        "04/01/94", "R"}));
  writeSeed(dir, "blanks_commas_tabs",
            joinValues({"  My BBS, Inc.  ", "\tQuill, M.", " , ", ",", "a,b,c", "   ", " R"}));
  // Line ends of each kind inside the values: CR LF, LF alone, CR alone, LF before CR, and two in
  // a row. The NUL separator lets them through as part of a value, which a line-based form could
  // not do.
  writeSeed(dir, "line_ends_inside",
            joinValues({"two\r\nlines", "lf\nonly", "cr\ronly", "\r\n", "\n\r", "end\r", "\r\n\r\n"}));
  writeSeed(dir, "empty", joinValues({"", "", "", "", "", "", ""}));
  writeSeed(dir, "eight_bit", joinValues({"Caf\xe9 \xb0\xb1\xb2", "\x1b[2J", "\x7f", "\x01\x02", "\xff", "", "A"}));
  writeSeed(dir, "quotes_and_ctrl_z_dropped", joinValues({"say \"hi\"", "\x1a", "\"\"", "x\x1ay", "", "", ""}));
}

// ---- user files, with the header that makes the configuration.

struct User {
  // The members are views and own nothing: the text must outlive the User. Literals do; the
  // generated names in scanSeeds are kept in a vector for this reason.
  std::string_view realName;
  std::string_view city;
  std::string_view firstCall;
  std::string_view alias;
};

// A value as long as its field leaves no room for its NUL; every byte the
// program must not read is '~', never NUL.
std::string record(const User& user) {
  // Starts as a full record of '~', so the bytes between the fields and behind each NUL stay
  // recognisable. Each put overwrites as many bytes as it inserts, and so the record keeps its
  // size and the offsets of the other fields stay right.
  std::string bytes(arrivo::kRecordSize, '~');
  auto put = [&bytes](arrivo::UserField field, std::string_view value) {
    // The value must not be longer than its field, for nothing here cuts it: extra bytes would run
    // into what follows the field.
    bytes.replace(field.offset, value.size(), value);
    // With a field of 9 bytes, "04/01/94" takes 8 and gets a NUL as the ninth, while "05/05/199"
    // takes all 9 and gets none.
    if (value.size() < field.size) bytes[field.offset + value.size()] = '\0';
  };
  put(arrivo::kRealName, user.realName);
  put(arrivo::kCity, user.city);
  put(arrivo::kFirstCall, user.firstCall);
  put(arrivo::kAlias, user.alias);
  return bytes;
}

std::string records(const std::vector<User>& users) {
  std::string bytes;
  for (const User& user : users) bytes += record(user);
  return bytes;
}

// A plain enum over std::size_t, so that a choice converts by itself to the number scanInputBytes
// takes. Its kAlias is not the field of that name, which record() therefore reaches as
// arrivo::kAlias.
enum Choice : std::size_t { kReal = 0, kRealLower = 1, kAlias = 2, kAliasLower = 3, kNone = 4, kOther = 5 };

void scanSeeds(const std::string& dir) {
  using arrivo::fuzz::scanInputBytes;
  // The first calls lie on both sides of the date 04/01/94 used with them: on the day itself, the
  // day before, the day after, in other years, in year 00, and one left empty.
  const std::vector<User> typical = {
      {"Ann Lee", "Dover, DE", "04/01/94", "Annie"},   {"Bob Marsh", "Little Rock, AR", "03/31/94", "Marsh"},
      {"Cy Young", "Tulsa, OK", "12/31/94", "Cy"},     {"Dee Ford", "Reno, NV", "02/15/95", "DeeDee"},
      {"Ed Stone", "Austin, TX", "12/31/93", "Rocky"}, {"Flo Grant", "Bend, OR", "", "Flo"},
      {"Gus Hale", "Erie, PA", "01/01/00", "Gus"},     {"Hal Ives", "Ames, IA", "04/02/94", "HAL9000"},
  };
  writeSeed(dir, "typical_real", scanInputBytes(kReal, 1, "04/01/94", records(typical)));
  writeSeed(dir, "typical_alias", scanInputBytes(kAliasLower, 1, "04/01/94", records(typical)));
  writeSeed(dir, "no_name_choice", scanInputBytes(kOther, 1, "01/01/80", records(typical)));
  // Eight whole records and then 128 bytes of a ninth. This seed and the next need a record longer
  // than their cut, 128 and 200 bytes, or the tail would be a whole record.
  writeSeed(dir, "partial_last_record",
            scanInputBytes(kRealLower, 1, "04/01/94", records(typical) + record(typical[0]).substr(0, 128)));
  writeSeed(dir, "no_whole_record", scanInputBytes(kReal, 1, "04/01/94", record(typical[2]).substr(0, 200)));
  writeSeed(dir, "empty_user_file", scanInputBytes(kAlias, 1, "04/01/94", ""));

  writeSeed(dir, "quotes_commas_blanks",
            scanInputBytes(kReal, 1, "01/01/94",
                           records({{"Pat \"Big\" Lee", "\"Dover\", DE", "05/05/94", "\"quoted\""},
                                    {"  Leading Blanks", "Trailing   ", "06/06/94", ""},
                                    {"", "", "07/07/94", ""},
                                    {"Comma, Name", "a,b,c", "08/08/94", ","}})));
  writeSeed(dir, "control_bytes",
            scanInputBytes(kAlias, 2, "01/01/94",
                           records({{"Real One", "Line\r\nBreak", "05/05/94", "\x1b[2J\x1b[31mRed"},
                                    {"Real Two", "Ctrl\x1aZ", "05/\x1a/94", "\tTabbed"},
                                    {"Real Three", " \tCity", "05/05/94", " \x01Space then SOH"},
                                    {"Real Four", "Del\x7f", "05/05/94", "Caf\xe9 \xb0\xb1"},
                                    {"Real Five", "Bell\a", "\x1b\r\n", "  two blanks"}})));
  writeSeed(dir, "host_codes",
            scanInputBytes(kReal, 1, "01/01/94",
                           records({{"@CLS@", "@HANGUP@", "05/05/94", "a"},
                                    {"a@b@c", "joe@home", "@X0F", "b"},
                                    {"@x1a Ann", "@X0G", "05/05@X0", "c"},
                                    {"Ann@", "@", "@@", "d"}})));
  writeSeed(dir, "years_across_the_century",
            scanInputBytes(kReal, 1, "06/15/99",
                           records({{"Late Nineties", "a", "12/31/99", "a"},
                                    {"Early Eighties", "b", "01/01/80", "b"},
                                    {"Year Two Thousand", "c", "01/01/00", "c"},
                                    {"Late Seventies", "d", "12/31/79", "d"},
                                    {"Letters", "e", "01/01/9A", "e"},
                                    {"One Byte", "f", "9", "f"},
                                    {"No Date", "g", "", "g"}})));
  // A seed lacks its NUL only while the value is exactly as long as the field: 31 characters for
  // the city and the aliases below, 9 for the date. If a field changes its size, the value has to
  // change with it. Sound records stand before and after the bad one here.
  writeSeed(dir, "missing_nul_in_city",
            scanInputBytes(
                kReal, 1, "04/01/94",
                records({typical[0], {"Full City", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "05/05/94", "x"}, typical[2]})));
  writeSeed(dir, "missing_nul_in_date",
            scanInputBytes(kReal, 1, "04/01/94", records({typical[1], {"Long Date", "Erie, PA", "05/05/199", "x"}})));
  writeSeed(dir, "missing_nul_in_unused_alias",
            scanInputBytes(kReal, 1, "04/01/94",
                           records({{"Real Name", "Erie, PA", "05/05/94", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}})));
  writeSeed(dir, "missing_nul_in_alias",
            scanInputBytes(kAlias, 1, "04/01/94",
                           records({{"Real Name", "Erie, PA", "05/05/94", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}})));

  // More new users than the list holds: 64 records, repeated 3 times.
  std::vector<std::string> names;
  // The vector is filled completely before any view of it is taken. Growing it moves the strings,
  // and a short string carries its text inside itself, so earlier views would be left pointing at
  // freed memory.
  for (int k = 1; k <= 64; ++k) names.push_back("New User " + std::to_string(k));
  std::vector<User> many;
  for (const std::string& name : names) many.push_back({name, "Somewhere, USA", "09/09/94", name});
  writeSeed(dir, "more_than_the_list_holds", scanInputBytes(kReal, 3, "04/01/94", records(many)));
  // Two records are changed in place, the 11th and the 21st, and the file repeats all 64 four
  // times, so the gaps come back in each copy. The first call of the 11th lies before the date
  // 12/31/80 used here, those of the others after it.
  many[10].firstCall = "01/01/80";
  many[20].realName = "\tNot listed";
  writeSeed(dir, "more_than_the_list_with_gaps", scanInputBytes(kNone, 4, "12/31/80", records(many)));
  // A user file of more than one 64 KiB block; and one whose new users fill
  // a whole block of each work file of names and cities, and more.
  many[10].firstCall = "09/09/94";
  // Undoes the second change, so that the two big files below hold 64 uniform users again;
  // names[20] is "New User 21".
  many[20].realName = names[20];
  // 64 records 5 times are 320, which pass 64 KiB (65536 bytes) from a record size of 205 bytes
  // on: 320 * 205 = 65600. The seed below repeats them 30 times, for 1920 users.
  writeSeed(dir, "more_than_one_block_of_users", scanInputBytes(kReal, 5, "04/01/94", records(many)));
  writeSeed(dir, "full_blocks_of_work_files", scanInputBytes(kAlias, 30, "04/01/94", records(many)));

  // Each shape of the files around the run (run_shapes.h), on a sound user file.
  for (std::size_t shape = 0; shape < arrivo::fuzz::kShapeCount; ++shape) {
    char name[32];
    // Two digits keep the names in the order of the shapes when sorted, as in shape_00, shape_01.
    // The buffer holds even the longest size_t: 6 characters, 20 digits and the NUL are 27.
    std::snprintf(name, sizeof name, "shape_%02zu", shape);
    writeSeed(dir, name, scanInputBytes(kReal, 1, "04/01/94", records(typical), shape));
  }
  // And a failing call on some of the ways a bulletin is written.
  struct Failing {
    const char* seed;
    std::size_t shape;
    std::string_view call;
    int nth;
    int error;
  };
  // Each line names a call as the list of os_calls.h spells it, and nth counts calls of that kind
  // alone, from 1. The counts depend on how many such calls the program makes before the one
  // meant, so a change in its order of calls can move a fault to another place.
  const Failing failing[] = {
      {"fault_full_disk_on_a_bulletin", 1, "write", 12, ENOSPC},
      {"fault_rename_of_a_named_temporary", 27, "renameAt", 1, EIO},
      {"fault_write_in_place", 24, "write", 10, EIO},
      {"fault_sync_of_a_new_file", 1, "fsync", 1, EIO},
      {"fault_no_descriptor_left", 0, "openAt", 6, EMFILE},
  };
  const auto& kinds = arrivo::fuzz::failingKinds();
  for (const Failing& f : failing) {
    arrivo::fuzz::FaultChoice choice;
    choice.nth = f.nth;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (kinds[k]->name != f.call) continue;
      // Counted from 1, which leaves 0 to mean that no kind was found; the test after the loop
      // relies on it. The error is likewise kept as a place in the kind's list, counted from 0,
      // and not as the errno itself.
      choice.kind = k + 1;
      for (std::size_t e = 0; e < kinds[k]->errors.size(); ++e) {
        if (kinds[k]->errors[e] == f.error) choice.error = e;
      }
    }
    // A call renamed in the list, or one that can no longer fail, stops the run here instead of
    // leaving a seed with no fault in it.
    if (choice.kind == 0) {
      std::fprintf(stderr, "make_seeds: no call %.*s to fail\n", static_cast<int>(f.call.size()), f.call.data());
      std::exit(1);
    }
    writeSeed(dir, f.seed, scanInputBytes(kReal, 1, "04/01/94", records(typical), f.shape, choice));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  makeDirectory(root);
  makeDirectory(root + "/quoted_reader");
  makeDirectory(root + "/config_roundtrip");
  makeDirectory(root + "/scan_bulletins");
  quotedReaderSeeds(root + "/quoted_reader");
  roundtripSeeds(root + "/config_roundtrip");
  scanSeeds(root + "/scan_bulletins");
  return 0;
}
