// Writes seeded, deterministic type-2 packets for the benchmark:
//   make_corpus SHAPE DIR [--scale F] [--packets N] [--seed N]
// SHAPE small: 10,000 packets of about 4 KB; large: 8 packets of 32 MiB; huge: one of 256 MiB;
// bundles: 400 zip bundles (ARCmail names, 0000fe01.mo0) of 5 packets of about 20 KB each.
// --scale multiplies the bytes of the shape: small and bundles scale the number of files, large
// and huge the size of each packet (messages stay a few KB). --packets sets the number of files.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bench/cp437_letters.h"
#include "support/packet_builder.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::MessageFields;

// splitmix64: the same stream on every platform and library, unlike the std distributions.
struct Random {
  // The whole state of the generator, so equal states give equal streams. The number and order of
  // the draws shape the output: one draw more or less changes everything that follows it in the
  // same packet.
  std::uint64_t state;

  std::uint64_t next() {
    // The sum wraps at 64 bits by the rules of unsigned arithmetic. The step is odd, so the state
    // visits all 2^64 values before it repeats.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // A number from low to high, both included.
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
  // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2^-53. The
  // result runs from 0 to just below 1 and never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Because unit() stays below 1, a p of 1 always holds and a p of 0 never does. Either way one
  // number is drawn.
  bool chance(double p) { return unit() < p; }
};

// Re-encodes UTF-8 text (ASCII and the letters of cp437_letters) in code page 437; false for
// any other character, so that a mistyped word list stops the program before it writes anything.
bool to_cp437(const char* utf8, std::string& out) {
  // On failure `out` keeps the characters converted before the bad one, so callers must look at
  // the result first.
  out.clear();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
      continue;
    }
    // Only a two-byte sequence passes: a lead byte 110xxxxx and a continuation byte 10xxxxxx. A
    // lead byte at the very end finds the closing zero in p[1], which fails the second test, so
    // nothing past the string is read.
    if ((*p & 0xE0) != 0xC0 || (p[1] & 0xC0) != 0x80) return false;
    // Five bits of the lead byte and six of the next make the code point. For a ring, C3 A5, that
    // is 3 << 6 | 0x25 = 0xE5, which the table turns into 0x86.
    const unsigned code = (*p & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    // Steps onto the continuation byte; the loop's own increment then moves past it.
    ++p;
    bool found = false;
    // The loop needs no early exit: the table's static_assert keeps the latin1 values distinct, so
    // at most one entry matches and one byte is added.
    for (const Cp437Letter& l : cp437_letters)
      if (l.latin1 == code) {
        out += static_cast<char>(l.cp437);
        found = true;
      }
    if (!found) return false;
  }
  return true;
}

// The words of one language, the most frequent first, and the pieces a message is made of.
struct LanguageSource {
  // The position in the list sets the weight of a word, so reordering or inserting words changes
  // the text. A word that stands twice gets the sum of both weights.
  std::vector<const char*> words;
  std::vector<const char*> names;
  std::vector<const char*> subjects;
  std::vector<const char*> areas;
  std::vector<const char*> greetings;  // followed by the first name of the receiver
  std::vector<const char*> closings;   // followed by the first name of the sender
  std::vector<const char*> origins;
  // The shares of the three languages add up to 1; make_message gives the last language whatever
  // the others leave.
  double share;  // of the messages
};

// The word lists stay packed by hand: the formatter counts their letters as bytes.
// clang-format off
const LanguageSource swedish = {
    {"och", "att", "det", "i", "som", "en", "på", "är", "av", "för", "med", "till", "den", "har",
     "inte", "jag", "om", "så", "var", "men", "ett", "de", "sig", "man", "ska", "vara", "eller",
     "bara", "nu", "hur", "sin", "alla", "vid", "nya", "andra", "mot", "sedan", "utan", "kunde",
     "bli", "blev", "hade", "ut", "upp", "in", "ha", "vill", "tror", "ser", "tid", "dag", "fick",
     "helt", "lite", "tack", "ja", "nej", "kanske", "igen", "alltid", "aldrig", "hela", "tre",
     "fyra", "fem", "sex", "tio", "gamla", "stor", "liten", "bra", "fel", "sista", "text", "kabel",
     "ringa", "skriva", "skrev", "mail", "kopia", "disk", "minne", "från", "vi", "kan", "när",
     "också", "efter", "år", "två", "här", "även", "många", "någon", "något", "där", "då", "skulle",
     "mycket", "bättre", "första", "säger", "kommer", "går", "får", "nästa", "själv", "möte", "väg",
     "sjö", "fråga", "svar", "dator", "modemet", "programmet", "filen", "nätet", "meddelandet",
     "området", "ändå", "måste", "kör", "körde", "räknar", "stället", "över", "under", "ökar",
     "åtta", "hälsningar", "tråden", "länge", "kväll", "förstås", "själva", "tyvärr", "väldigt",
     "vänta", "lösning", "fönster", "skärmen", "tangentbordet", "hårddisken", "ljudkortet",
     "nätverket", "uppkoppling", "överföring", "hastighet", "baud", "BBS", "FidoNet", "noden",
     "posten", "paketet", "Göteborg", "Malmö", "Västerås", "Örebro", "Luleå", "Umeå", "Jönköping",
     "Linköping", "Norrköping", "Gävle", "Stockholm", "Uppsala", "sommaren", "vintern", "älgen",
     "björken", "ön", "åker", "äter", "köper", "säljer", "söndag", "lördag", "fredag", "måndag",
     "höst", "vår", "väder", "snö", "kärlek"},
    {"Björn Sjöström", "Åsa Lindström", "Göran Ekström", "Märta Öberg", "Per Åkesson",
     "Lars Nyström", "Karin Söderberg", "Jörgen Håkansson", "Anders Wänström", "Eva Björklund",
     "Sören Ålund", "Ingrid Östlund"},
    {"Möte på fredag", "Nytt modem", "Fråga om nätverket", "Hårddisken går sönder",
     "Väder och vind", "Köpes: ljudkort", "Säljes: skärm", "Sommarträff i Västerås",
     "Problem med överföring", "Hälsningar från Umeå"},
    {"SVENSKA.PRAT", "SWE.DATOR", "R20_MODEM", "SWE.KOPSALJ"},
    {"Hej", "Hallå", "Tjena", "God dag"},
    {"Hälsningar,", "Mvh", "Vänliga hälsningar,", "Ha det så bra,"},
    {"Björkbacken BBS, Västerås", "Älvsjö Datorklubb", "Åkerby Node, Örebro",
     "Sjöbodens BBS, Luleå"},
    0.5};

const LanguageSource german = {
    {"der", "die", "und", "in", "den", "von", "zu", "das", "mit", "sich", "des", "auf", "für",
     "ist", "im", "nicht", "ein", "eine", "als", "auch", "es", "an", "werden", "aus", "er", "hat",
     "daß", "sie", "nach", "bei", "um", "über", "noch", "wie", "einen", "schon", "wenn", "ich",
     "wir", "ihr", "man", "aber", "oder", "dann", "so", "nur", "mal", "doch", "gibt", "habe",
     "haben", "sind", "war", "kann", "mehr", "sehr", "hier", "jetzt", "immer", "wieder", "alles",
     "etwas", "viel", "gut", "neue", "alte", "Zeit", "Tag", "Jahr", "Leute", "Frage", "Antwort",
     "Modem", "Programm", "Datei", "Netz", "Kabel", "Treffen", "können", "müssen", "würde", "wäre",
     "hätte", "größer", "schön", "Grüße", "Straße", "Tür", "Mädchen", "Käse", "Öl", "Übersetzung",
     "Äpfel", "natürlich", "fünf", "zurück", "gehören", "Schlüssel", "Rechner", "Mailbox",
     "Nachricht", "Netz", "heute", "morgen", "dafür", "Frühling", "während", "Lösung", "Bäume",
     "weiß", "heißt", "groß", "Fuß", "Größe", "für", "Bildschirm", "Tastatur", "Festplatte",
     "Übertragung", "Geschwindigkeit", "Köln", "München", "Zürich", "Nürnberg", "Düsseldorf",
     "Lübeck", "Göttingen", "Würzburg", "Gebühren", "Verfügung", "gemütlich", "ähnlich", "möglich",
     "Äußerung", "Überraschung"},
    {"Jürgen Müller", "Günter Schäfer", "Jörg Köhler", "Käthe Brüning", "Uwe Weiß", "Sabine Groß",
     "Klaus Höfer", "Dieter Krüger", "Bärbel Jäger", "Götz Häußler"},
    {"Grüße aus Köln", "Probleme mit dem Rechner", "Neue Festplatte", "Gebühren für die Box",
     "Übertragung zu langsam", "Treffen in München", "Frühlingsfest", "Schlüssel verloren"},
    {"GER.TALK", "DE.COMPUTER", "GER.MODEM", "DE.MARKT"},
    {"Hallo", "Moin", "Grüß dich", "Servus"},
    {"Viele Grüße,", "Tschüß,", "Mit freundlichen Grüßen,", "Bis bald,"},
    {"Mühlenbox Göttingen", "Bärenhöhle, München", "Fußgänger-BBS Köln", "Brückenkopf Lübeck"},
    0.3};

const LanguageSource french = {
    {"de", "la", "le", "et", "les", "des", "en", "un", "du", "une", "que", "est", "pour", "qui",
     "dans", "à", "par", "plus", "pas", "au", "sur", "ne", "se", "ce", "il", "sont", "je", "tu",
     "on", "elle", "ils", "mon", "ma", "son", "sa", "avoir", "fait", "faire", "comme", "tout",
     "tous", "bien", "aussi", "encore", "alors", "donc", "quand", "si", "non", "oui", "merci",
     "jour", "temps", "ans", "gens", "question", "modem", "programme", "disque", "ligne", "nouveau",
     "nouvelle", "grand", "petit", "bon", "mauvais", "rien", "très", "été", "après", "déjà",
     "français", "ça", "où", "même", "être", "fenêtre", "élève", "père", "mère", "frère", "hôtel",
     "côté", "château", "garçon", "leçon", "Noël", "naïf", "île", "Québec", "Montréal", "Genève",
     "réseau", "message", "problème", "système", "numéro", "répondre", "réponse", "modèle",
     "écrire", "bientôt", "café", "mais", "avec", "nous", "vous", "ordinateur", "logiciel", "écran",
     "clavier", "vitesse", "téléphone", "connexion", "données", "fichier", "mémoire", "carte",
     "déménagé", "année", "été", "hiver", "forêt", "lac", "Trois-Rivières", "Sherbrooke", "Lévis",
     "Rimouski", "théâtre", "intéressant", "événement", "qualité", "sécurité", "général", "député",
     "équipe"},
    {"François Lévesque", "Hélène Béranger", "Jérôme Lefèvre", "Céline Dubé", "André Gagné",
     "Noël Côté", "Gaëlle Moreau", "Mélanie Thériault", "Stéphane Bélanger"},
    {"Réunion à Montréal", "Problème de réseau", "Nouveau modèle", "Vitesse du modem",
     "Fête de Noël", "Écran à vendre", "Réponse à François", "Déménagement"},
    {"FR.DISCUSSION", "QC.RESEAU", "FR.INFORMATIQUE", "QC.ANNONCES"},
    {"Bonjour", "Salut", "Allô", "Cher"},
    {"Amitiés,", "A bientôt,", "Cordialement,", "Bonne journée,"},
    {"Le Château BBS, Québec", "Forêt Noire, Lévis", "Ile Perrot Télématique",
     "Café Réseau, Genève"},
    0.2};
// clang-format on

// A language with its strings in code page 437 and the running weights of its words.
struct Language {
  std::vector<std::string> words;
  // Entry i is the sum of the weights of words 0 to i. It has as many entries as `words` and rises
  // steadily, which the binary search in pick_word relies on.
  std::vector<double> cumulative;  // Zipf weights: a few short words make most of a text
  std::vector<std::string> names, subjects, areas, greetings, closings, origins;
  double share;
};

// Stops at the first string that can't be converted and names it on stderr; `to` then holds only
// the strings before it.
bool convert_list(const std::vector<const char*>& from, std::vector<std::string>& to) {
  to.clear();
  for (const char* s : from) {
    std::string c;
    if (!to_cp437(s, c)) {
      std::fprintf(stderr, "make_corpus: a letter without a code page 437 byte in \"%s\"\n", s);
      return false;
    }
    to.push_back(c);
  }
  return true;
}

// `l` must be newly made: the string lists are cleared before they are filled, but the running
// weights are appended to what is there.
bool make_language(const LanguageSource& s, Language& l) {
  if (!convert_list(s.words, l.words) || !convert_list(s.names, l.names) ||
      !convert_list(s.subjects, l.subjects) || !convert_list(s.areas, l.areas) ||
      !convert_list(s.greetings, l.greetings) || !convert_list(s.closings, l.closings) ||
      !convert_list(s.origins, l.origins))
    return false;
  double total = 0;
  for (std::size_t i = 0; i < l.words.size(); ++i) {
    // Word i weighs 1 / (i + 2), so the first three weigh 0.5, 0.333 and 0.25 and the running
    // totals are 0.5, 0.833 and 1.083. Starting from 2 rather than 1 keeps the first word from
    // standing out too far.
    total += 1.0 / (static_cast<double>(i) + 2.0);
    l.cumulative.push_back(total);
  }
  l.share = s.share;
  return true;
}

// The list must not be empty, since below() divides by its size. The reference points into the
// list and is good only as long as the list is unchanged.
const std::string& pick(Random& r, const std::vector<std::string>& list) {
  return list[r.below(list.size())];
}

const std::string& pick_word(Random& r, const Language& l) {
  // A point on the line from 0 to the total weight; each word owns a stretch of it as long as its
  // weight.
  const double x = r.unit() * l.cumulative.back();
  // Looks for the first entry that is not below x. With the totals 0.5, 0.833 and 1.083 and x =
  // 0.7, mid 1 lowers `high` to 1, mid 0 raises `low` to 1, and the second word is taken.
  std::size_t low = 0, high = l.cumulative.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (l.cumulative[mid] < x)
      low = mid + 1;
    else
      high = mid;
  }
  return l.words[low];
}

// A name without a space comes back whole, because substr accepts npos as a length.
std::string first_name(const std::string& name) {
  return name.substr(0, name.find(' '));
}

std::string initials(const std::string& name) {
  // The name must not be empty. It is already in code page 437, one byte a letter, so a single
  // byte is a whole initial even for a letter such as A ring.
  std::string s(1, name[0]);
  const std::size_t space = name.find(' ');
  if (space != std::string::npos) s += name[space + 1];
  return s;
}

// Adds words to `text`, ending each full line with CR and `prefix` starting the next one.
struct Wrapper {
  // The text belongs to the caller and must outlive the wrapper. Text added to it directly while a
  // line is open would not be counted in `column`.
  std::string& text;
  std::string prefix;
  std::size_t width;
  // Bytes in the open line, the prefix included; 0 means that no line has been started.
  std::size_t column = 0;

  void word(const std::string& w) {
    // The 1 is the space before the word. At width 72 and column 66 a word of 5 bytes still fits,
    // and one of 6 starts a new line. A word wider than the line is written whole on a line of its
    // own.
    if (column != 0 && column + 1 + w.size() > width) end_line();
    if (column == 0) {
      text += prefix;
      column = prefix.size();
    } else {
      text += ' ';
      ++column;
    }
    text += w;
    column += w.size();
  }
  void end_line() {
    // With no line open this still writes a line, made of the prefix alone.
    if (column == 0) text += prefix;
    text += '\r';
    column = 0;
  }
};

// Small letters of code page 437 and their capitals.
constexpr unsigned char cp437_capitals[][2] = {
    {0x86, 0x8F},  // a ring
    {0x84, 0x8E},  // a diaeresis
    {0x94, 0x99},  // o diaeresis
    {0x81, 0x9A},  // u diaeresis
    {0x82, 0x90},  // e acute
    {0x91, 0x92},  // ae
    {0x87, 0x80},  // c cedilla
    {0xA4, 0xA5},  // n tilde
};

void capitalise(std::string& word) {
  // The word must not be empty. The byte is copied first, so the table is searched for the
  // original letter and not for one already changed.
  const auto first = static_cast<unsigned char>(word[0]);
  // ASCII capitals stand 32 below their small letters: 97 for a, 65 for A. Letters that are
  // neither ASCII nor in the table, such as a grave, stay small.
  if (first >= 'a' && first <= 'z') word[0] = static_cast<char>(first - 32);
  for (const auto& pair : cp437_capitals)
    if (pair[0] == first) word[0] = static_cast<char>(pair[1]);
}

void sentence(Random& r, const Language& l, Wrapper& w) {
  const std::size_t count = r.between(4, 15);
  for (std::size_t i = 0; i < count; ++i) {
    // A copy, because the word is changed below and the language's list must stay as it is.
    std::string word = pick_word(r, l);
    if (i == 0) capitalise(word);
    // Four sentences in five end in a full stop, and the rest are split evenly between the other
    // two marks. Within a sentence 8% of the words get a comma, and 2% of the remaining ones are
    // replaced by a number.
    if (i + 1 == count)
      word += r.chance(0.8) ? "." : (r.chance(0.5) ? "?" : "!");
    else if (r.chance(0.08))
      word += ',';
    else if (r.chance(0.02))
      word = std::to_string(r.between(2, 2400));
    // The punctuation is already part of the word here, so a line break can't part the two.
    w.word(word);
  }
}

// Paragraphs of running text until `text` has grown by about `size` bytes.
void body_text(Random& r, const Language& l, std::size_t size, std::string& text) {
  // Counted from the present length, since `text` already holds the kludges and the greeting.
  const std::size_t stop = text.size() + size;
  // The length is checked before each sentence and not within one, so the text runs over by up to
  // a sentence and the line ends. A size of 0 adds nothing.
  while (text.size() < stop) {
    Wrapper w{text, "", r.between(68, 78)};
    const std::size_t sentences = r.between(2, 7);
    for (std::size_t i = 0; i < sentences && text.size() < stop; ++i) sentence(r, l, w);
    w.end_line();
    // The wrapper has ended the last line; this second CR makes the empty line between paragraphs.
    text += '\r';
  }
}

std::string hex32(Random& r) {
  // Eight digits and the closing zero.
  char s[9];
  std::snprintf(s, sizeof s, "%08" PRIx32, static_cast<std::uint32_t>(r.next()));
  return s;
}

constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string date_time(Random& r) {
  // The form is "05 Jan 94  13:07:42", 19 characters with two spaces in the middle, as packed
  // messages carry it. Days stop at 28 so that each date exists in every month.
  char s[32];
  std::snprintf(s, sizeof s, "%02d %s %02d  %02d:%02d:%02d", static_cast<int>(r.between(1, 28)),
                months[r.below(12)], static_cast<int>(r.between(90, 99)),
                static_cast<int>(r.below(24)), static_cast<int>(r.below(60)),
                static_cast<int>(r.below(60)));
  return s;
}

struct Node {
  int net, node;
};

std::string address(const Node& n) {
  return "2:" + std::to_string(n.net) + "/" + std::to_string(n.node);
}

// SEEN-BY lines of a sorted run of nodes, each under 80 columns, nets written only where they
// change.
std::string seen_by(Random& r, const Node& from) {
  // The list starts with the node echomail is addressed to and the sender, so it is never empty.
  std::vector<Node> nodes = {{200, 1}, from};
  const std::size_t extra = r.between(3, 40);
  for (std::size_t i = 0; i < extra; ++i)
    nodes.push_back({static_cast<int>(r.between(200, 206)), static_cast<int>(r.between(0, 400))});
  // An insertion sort by net and then node, which is enough for at most 42 entries.
  for (std::size_t i = 1; i < nodes.size(); ++i)
    for (std::size_t j = i; j > 0; --j) {
      // All entries before j are in order already, so the first pair that needs no swap ends the
      // walk.
      const Node& a = nodes[j - 1];
      const Node& b = nodes[j];
      if (a.net < b.net || (a.net == b.net && a.node <= b.node)) break;
      std::swap(nodes[j - 1], nodes[j]);
    }
  std::string s;
  std::string line;
  // No node has net -1, so the first item is written with its net.
  int net = -1;
  for (const Node& n : nodes) {
    // The nodes 200/1, 201/14 and 201/22 come out as "200/1 201/14 22".
    std::string item = n.net == net ? std::to_string(n.node)
                                    : std::to_string(n.net) + "/" + std::to_string(n.node);
    if (!line.empty() && line.size() + 1 + item.size() > 79) {
      s += line + '\r';
      line.clear();
    }
    // A reader of these lines starts each one without a net, so the first item of a line is
    // rebuilt in its full form even when its net is that of the item before.
    if (line.empty()) {
      line = "SEEN-BY:";
      item = std::to_string(n.net) + "/" + std::to_string(n.node);
    }
    line += ' ' + item;
    net = n.net;
  }
  // The loop writes a line out only when the next item doesn't fit, so the last one is still
  // waiting here.
  return s + line + '\r';
}

// The senders of packets and the receivers of netmail are both drawn from this list, so a netmail
// may go to the node it comes from.
constexpr Node nodes[] = {{201, 14}, {201, 15}, {201, 22}, {202, 3}, {203, 117}, {204, 40}};
constexpr const char* editors[] = {"Bergkvist Edit 2.04", "NodeWriter/386 1.20",
                                   "Postkontoret 3.3b"};

// Totals of the whole run: one object is handed down to make_message for every packet and printed
// at the end.
struct Counts {
  std::uint64_t messages = 0, netmail = 0, text_bytes = 0, national_bytes = 0, chrs_lines = 0;
};

// One message of about `body_size` bytes of running text, echomail or netmail.
MessageFields make_message(Random& r, const std::vector<Language>& languages, std::size_t body_size,
                           const Node& from, Counts& counts) {
  // The shares are taken off x one by one until it falls within one. With 0.5, 0.3 and 0.2, x =
  // 0.65 leaves 0.15 after the first, which is below 0.3, so the second language is chosen. The
  // last language is never tested, so rounding can't lead past the end.
  double x = r.unit();
  std::size_t which = 0;
  while (which + 1 < languages.size() && x >= languages[which].share) x -= languages[which++].share;
  const Language& l = languages[which];

  MessageFields f;
  const bool netmail = r.chance(0.15);
  const Node to = netmail ? nodes[r.below(std::size(nodes))] : Node{200, 1};
  f.orig_net = from.net;
  f.orig_node = from.node;
  f.dest_net = to.net;
  f.dest_node = to.node;
  f.attribute = netmail ? 0x0001 : 0;  // private
  f.date_time = date_time(r);
  f.from_user = pick(r, l.names);
  // Netmail always names a person, and then no number is drawn for the choice; half of the
  // echomail goes to All.
  f.to_user = netmail || r.chance(0.5) ? pick(r, l.names) : std::string("All");
  const bool reply = r.chance(0.4);
  f.subject = (reply ? "Re: " : "") + pick(r, l.subjects);
  const std::string editor = editors[r.below(std::size(editors))];

  std::string& t = f.text;
  // The AREA line marks a message as echomail and has to be the first line of its text, without
  // the 0x01 that starts a kludge.
  if (!netmail) t += "AREA:" + pick(r, l.areas) + "\r";
  // INTL takes the receiver's address first and the sender's second.
  if (netmail) t += "\x01INTL " + address(to) + " " + address(from) + "\r";
  t += "\x01MSGID: " + address(from) + " " + hex32(r) + "\r";
  // The number is drawn afresh and isn't taken from a message written earlier, so replies don't
  // form real threads.
  if (reply) t += "\x01REPLY: " + address(to) + " " + hex32(r) + "\r";
  t += "\x01PID: " + editor + "\r";
  // The other 15% carry no CHRS line though their text is in code page 437 as well, so a reader
  // has to manage without the label.
  if (r.chance(0.85)) {
    t += "\001CHRS: IBMPC 2\r";  // octal: a hex escape would take the C
    ++counts.chrs_lines;
  }
  t += "\x01TZUTC: 0100\r";

  // From here on the text counts towards body_size; the kludges above don't.
  const std::size_t start = t.size();
  t += pick(r, l.greetings) + " " + (f.to_user == "All" ? f.to_user : first_name(f.to_user)) +
       "!\r\r";
  if (reply) {
    // The prefix is of the form " BS> " and its bytes count towards the 72 columns.
    Wrapper quote{t, " " + initials(f.to_user) + "> ", 72};
    const std::size_t sentences = r.between(1, 3);
    for (std::size_t i = 0; i < sentences; ++i) sentence(r, l, quote);
    quote.end_line();
    t += '\r';
  }
  const std::size_t written = t.size() - start;
  // The greeting and quote are taken off the body: 800 wanted and 120 written leaves 680. If they
  // already fill it, the subtraction would wrap around, so 1 is passed instead, which still gives
  // one sentence.
  body_text(r, l, body_size > written ? body_size - written : 1, t);
  t += pick(r, l.closings) + " " + first_name(f.from_user) + "\r\r";
  t += "--- " + editor + "\r";
  // Only echomail has an origin line and the record of nodes it has passed; these come after the
  // tear line.
  if (!netmail) {
    t += " * Origin: " + pick(r, l.origins) + " (" + address(from) + ")\r";
    t += seen_by(r, from);
    t += "\x01PATH: " + std::to_string(from.net) + "/" + std::to_string(from.node) + " 200/1\r";
  }

  ++counts.messages;
  if (netmail) ++counts.netmail;
  for (const std::string* s : {&f.subject, &f.text}) {
    counts.text_bytes += s->size();
    // The cast is needed where char is signed: there the bytes from 0x80 up are negative and would
    // never pass the comparison.
    for (char c : *s) counts.national_bytes += static_cast<unsigned char>(c) >= 0x80;
  }
  return f;
}

// Success may only mean that the bytes are in the stream's buffer; a later failure shows when the
// stream is closed.
bool write_bytes(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Writes one packet of about `size` bytes to `out`; returns its size, or 0 when writing failed.
std::uint64_t write_packet_to(std::FILE* out, std::uint64_t size, Random& r,
                              const std::vector<Language>& languages, Counts& counts) {
  const Node from = nodes[r.below(std::size(nodes))];
  std::string bytes = test_support::packet_header(from.net, from.node);
  bool ok = write_bytes(out, bytes);
  std::uint64_t written = bytes.size();
  // The headers, kludges, greeting and echomail tail of a message take about this many bytes.
  constexpr std::uint64_t message_frame = 450;
  constexpr std::uint64_t smallest_body = 300;
  for (std::uint64_t messages = 0; ok; ++messages) {
    // Two bytes are kept back for the end of the packet. The test comes first because the unsigned
    // difference would wrap once the packet has passed its size.
    const std::uint64_t left = size > written + 2 ? size - written - 2 : 0;
    // The first message is written however small the size is, so no packet is empty. After that,
    // less than 750 bytes left ends the packet.
    if (messages != 0 && left < message_frame + smallest_body) break;
    // One body in ten is long. If less than a smallest message would remain after this one, it
    // takes the rest: with 4000 left and 3000 drawn, 3000 + 900 + 300 is over 4000, so the body
    // becomes 4000 - 450 = 3550.
    std::uint64_t body = r.chance(0.1) ? r.between(5000, 10000) : r.between(800, 4500);
    // The last message takes what is left, so that the packet comes out near its size.
    if (body + 2 * message_frame + smallest_body > left)
      body = left > message_frame + 100 ? left - message_frame : 100;
    bytes = test_support::message_bytes(make_message(r, languages, body, from, counts));
    ok = write_bytes(out, bytes);
    // The true size is added, not the estimate, so the error of one message is made up for by the
    // next.
    written += bytes.size();
  }
  bytes = test_support::packet_end();
  ok = ok && write_bytes(out, bytes);
  written += bytes.size();
  return ok ? written : 0;
}

// Writes one packet of about `size` bytes to `path`; returns its size, or 0 when writing failed.
std::uint64_t write_packet(const std::string& path, std::uint64_t size, Random& r,
                           const std::vector<Language>& languages, Counts& counts) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_corpus: can't create %s: %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  // The stream uses this memory until it is closed, so the vector has to live past fclose. setvbuf
  // must come before the first write.
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  std::uint64_t written = write_packet_to(out, size, r, languages, counts);
  // Closing writes out what is still buffered, so a full disk may show only here.
  if (std::fclose(out) != 0) written = 0;
  if (written == 0)
    std::fprintf(stderr, "make_corpus: can't write %s: %s\n", path.c_str(), std::strerror(errno));
  return written;
}

// A bundle's packets, and the weekdays its names end in (with a digit after them).
constexpr std::uint64_t packets_a_bundle = 5;
constexpr const char* weekdays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};

// Writes a bundle of packets_a_bundle packets of about `size` bytes each, deflated at level 6 as
// mailers pack them, to `path`; returns the bytes of its packets, or 0 when writing failed.
std::uint64_t write_bundle(const std::string& path, std::uint64_t first, std::uint64_t size,
                           Random& r, const std::vector<Language>& languages, Counts& counts) {
  std::vector<test_support::ZipMember> members;
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < packets_a_bundle; ++k) {
    // open_memstream allocates and grows this block. The pointer and length are to be relied on
    // only after the stream is flushed or closed, and the block is ours to free.
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&bytes, &length);
    if (out == nullptr) return 0;
    const std::uint64_t written = write_packet_to(out, size, r, languages, counts);
    std::fclose(out);
    char name[32];
    // The caller passes five times the bundle's number as `first`, so the packet names of one
    // bundle don't run into those of the next.
    std::snprintf(name, sizeof name, "%08" PRIx64 ".pkt", first + k);
    // The length is passed because packets contain zero bytes, which would cut short a plain C
    // string.
    members.emplace_back(name, std::string(bytes, length));
    // Freed before the check below, so that the early return doesn't leak it.
    std::free(bytes);
    if (written == 0) return 0;
    total += written;
  }
  const std::string archive = test_support::zip_archive(members);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const bool ok = out != nullptr && write_bytes(out, archive);
  // The order of the tests matters: a missing stream is never closed, and an open one is closed
  // even when the write has failed.
  if (out == nullptr || std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "make_corpus: can't write %s: %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  return total;
}

// `packets` is the number of files, and packet_size the size of a single packet also within a
// bundle: 400 bundles of 5 packets of 20,000 bytes are 40 MB before deflating.
struct Shape {
  const char* name;
  std::uint64_t packets;
  std::uint64_t packet_size;
};

constexpr Shape shapes[] = {
    {"small", 10000, 4096},
    {"large", 8, std::uint64_t{32} << 20},
    {"huge", 1, std::uint64_t{256} << 20},
    {"bundles", 400, 20000},  // bundles of packets_a_bundle packets each
};

int usage() {
  std::fprintf(stderr,
               "usage: make_corpus small|large|huge|bundles DIR [--scale F] [--packets N]"
               " [--seed N]\n"
               "  small: 10000 packets of 4 KB; large: 8 of 32 MiB; huge: 1 of 256 MiB;\n"
               "  bundles: 400 zip bundles of 5 packets of 20 KB\n"
               "  --scale F: the shape's bytes times F (small, bundles: fewer files; large,\n"
               "             huge: smaller packets); --packets N: this many files\n");
  return 2;
}

// Returns 0 when every file is written, 1 when a word, the folder or a file fails, and 2 for wrong
// arguments.
int make_corpus(int argc, char** argv) {
  if (argc < 3) return usage();
  const Shape* shape = nullptr;
  for (const Shape& s : shapes)
    if (std::strcmp(argv[1], s.name) == 0) shape = &s;
  if (shape == nullptr) return usage();
  const std::string dir = argv[2];
  double scale = 1.0;
  std::uint64_t seed = 1;
  std::uint64_t packets = shape->packets;
  bool packets_given = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so an option in last place is an error; the reads of argv[++i]
    // below depend on this.
    if (i + 1 >= argc) return usage();
    char* end = nullptr;
    if (arg == "--scale") {
      scale = std::strtod(argv[++i], &end);
      // Written as a negation so that "nan", which strtod accepts, is refused too. The test of
      // *end refuses trailing characters, as in "2x".
      if (*end != '\0' || !(scale > 0)) return usage();
    } else if (arg == "--seed") {
      seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return usage();
    } else if (arg == "--packets") {
      packets = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0' || packets == 0) return usage();
      packets_given = true;
    } else {
      return usage();
    }
  }
  std::uint64_t packet_size = shape->packet_size;
  const bool bundles = std::strcmp(shape->name, "bundles") == 0;
  if (bundles || std::strcmp(shape->name, "small") == 0) {
    // A count given with --packets is taken as it is and not scaled. Otherwise small at 0.25 gives
    // 2,500 files, while large at 0.25 keeps its 8 files and makes them 8 MiB each.
    if (!packets_given) packets = static_cast<std::uint64_t>(static_cast<double>(packets) * scale);
    // A small scale can round the count down to 0; one file is still written.
    if (packets == 0) packets = 1;
  } else {
    packet_size = static_cast<std::uint64_t>(static_cast<double>(packet_size) * scale);
  }
  if (packet_size < 1024) packet_size = 1024;

  std::vector<Language> languages(3);
  // Done before the folder is created, so a bad word list leaves nothing behind. The order fixes
  // which share belongs to which part of the draw in make_message.
  if (!make_language(swedish, languages[0]) || !make_language(german, languages[1]) ||
      !make_language(french, languages[2]))
    return 1;
  std::error_code error;
  // A folder that exists already is no error, and files of the same name in it are overwritten.
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_corpus: can't create %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }

  Counts counts;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < packets; ++i) {
    // Each packet has a stream of its own, so that packet i is the same whatever the count.
    Random r{seed * 0x100000001B3u + i};
    char name[32];
    const std::uint64_t number = std::uint64_t{0x67680000} + i;
    // The weekday changes with each bundle and the digit after every seven: bundle 0 ends in mo0,
    // 6 in su0 and 7 in mo1. The digit returns to 0 after 70 bundles, but the number before the
    // dot keeps the names distinct.
    if (bundles)
      std::snprintf(name, sizeof name, "%08" PRIx64 ".%s%" PRIu64, number,
                    weekdays[i % std::size(weekdays)], (i / std::size(weekdays)) % 10);
    else
      std::snprintf(name, sizeof name, "%08" PRIx64 ".pkt", number);
    const std::string path = dir + "/" + name;
    const std::uint64_t size =
        bundles ? write_bundle(path, number * packets_a_bundle, packet_size, r, languages, counts)
                : write_packet(path, packet_size, r, languages, counts);
    // The first failure ends the run; the files written so far stay in the folder.
    if (size == 0) return 1;
    total += size;
  }
  // The division by text_bytes can't be by zero: at least one file is written, and each packet
  // holds at least one message. For bundles the packet bytes are those before deflating.
  std::printf(
      "%s: %" PRIu64 " files, %" PRIu64 " packet bytes (%.1f MiB), %" PRIu64 " messages (%" PRIu64
      " netmail, %" PRIu64
      " with CHRS: IBMPC 2), national letters %.2f%% of subject and text "
      "bytes, seed %" PRIu64 "\n",
      shape->name, packets, total, static_cast<double>(total) / (1 << 20), counts.messages,
      counts.netmail, counts.chrs_lines,
      100.0 * static_cast<double>(counts.national_bytes) / static_cast<double>(counts.text_bytes),
      seed);
  return 0;
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
  return morva::make_corpus(argc, argv);
}
