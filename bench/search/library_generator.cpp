/*
 * Fills the songs table with made-up songs and hands back the titles it stored. One generator
 * seeded by the caller feeds the vocabulary first, then each song's title, lyrics and collection,
 * so an added, dropped or moved draw changes what is generated after it. Titles pick evenly from
 * the word list, while lyrics go through the ranked vocabulary. The songs go in under one
 * transaction, committed after the last of them.
 */
#include "library_generator.hpp"

#include "db/songs.hpp"

#include <algorithm>
#include <random>

namespace bench {

namespace {

constexpr const char* WORDS[] = { "Deus", "amor", "graça", "Senhor", "coração", "glória", "louvor", "santo", "paz",
    "luz", "céu", "vida", "fé", "esperança", "salvação", "cruz", "Jesus", "Espírito", "água", "rio", "mãe", "irmão",
    "caminho", "verdade", "poder", "reino", "nação", "canção", "oração", "adoração", "perdão", "misericórdia", "força",
    "rocha", "refúgio", "fiel", "eterno", "alegria", "coroa", "trono", "leão", "cordeiro", "pão", "vinho", "montanha",
    "vale", "mar", "estrela", "manhã", "noite", "sempre", "jamais", "hoje", "aqui", "além", "terra", "fogo", "vento",
    "chuva", "semente", "colheita", "pastor", "ovelha", "porta", "janela", "casa", "família", "criança", "promessa",
    "aliança", "bênção", "vitória", "batalha", "escudo", "espada", "asas", "águia", "pomba", "jardim", "flor",
    "árvore", "fruto", "raiz", "fonte", "sede", "fome", "mão", "olhar", "voz", "silêncio", "tempo", "história" };
constexpr const char* STOP[] = { "de", "o", "a", "e", "do", "da", "em", "no", "na", "que", "com", "para", "meu",
    "teu", "nos" };
constexpr int WORD_COUNT = sizeof WORDS / sizeof *WORDS;
constexpr int STOP_COUNT = sizeof STOP / sizeof *STOP;

// Lyrics draw their words from a Zipf distribution over a few thousand words:
// invented ones fill the vocabulary, and the real words sit at ranks where
// each is found in a tenth to a third of the songs, as common words of
// worship songs are.
struct Vocabulary {
    std::vector<std::string> words;
    // Runs parallel to words: entry i is the chance of drawing index i or a lower one, rising to 1
    // at the end.
    std::vector<double> cumulative;

    explicit Vocabulary(std::mt19937& random)
    {
        const char* syllables[] = { "ma", "ção", "lu", "ré", "sa", "ti", "nho", "dor", "gra", "pe", "zu", "lã", "vi",
            "to", "ran", "bé", "qui", "mô", "fa", "ges", "tu", "cor", "al", "mi", "nu", "ví", "ro", "se", "bra", "dão" };
        constexpr int size = 3000;
        words.resize(size);
        for (int rank = 0; rank < size; ++rank) {
            std::string word;
            int parts = 2 + static_cast<int>(random() % 2);
            for (int k = 0; k < parts; ++k)
                word += syllables[random() % 30];
            // The digit keeps an invented word from equalling a real one, as no real word contains
            // a digit. Two ranks may still share a word.
            words[rank] = word + std::to_string(rank % 7);
        }
        // The 92 real words take every twelfth index from 40, the last at 40 + 91 * 12 = 1132. The
        // list can grow to 247 entries before an index passes the end of words.
        for (int i = 0; i < WORD_COUNT; ++i)
            words[static_cast<size_t>(40 + i * 12)] = WORDS[i];
        double total = 0;
        for (int rank = 0; rank < size; ++rank) {
            total += 1.0 / (rank + 1);
            cumulative.push_back(total);
        }
        for (auto& c : cumulative)
            c /= total;
    }

    const std::string& draw(std::mt19937& random) const
    {
        double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        // Finds the first entry not below u. The weights sum to about 8.58, so the entries start
        // at about 0.117 and 0.175, and u = 0.15 gives index 1.
        auto it = std::lower_bound(cumulative.begin(), cumulative.end(), u);
        return words[std::min(static_cast<size_t>(it - cumulative.begin()), words.size() - 1)];
    }
};

std::string capitalised(std::string word)
{
    // Works on one byte, so a word that starts with an accented letter, such as "água", keeps its
    // small letter.
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z')
        word[0] = static_cast<char>(word[0] - 32);
    return word;
}

}

Result<GeneratedLibrary> generate_library(db::sqlite::Connection& conn, int songs, uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const char* collections[] = { "Coletânea", "CIA", "Avulsos" };
    int64_t collection_ids[3];
    for (int i = 0; i < 3; ++i)
        collection_ids[i] = TRY(db::songs::get_or_create_collection(conn, collections[i]));
    int64_t next_number[2] = { 1, 1 };

    Vocabulary vocabulary(random);
    GeneratedLibrary library;
    auto tx = TRY(db::sqlite::Transaction::begin(conn));
    auto insert = TRY(db::sqlite::Statement::prepare(conn,
        "INSERT OR IGNORE INTO songs (title, content, collection_id, number, theme_name) VALUES (?1, ?2, ?3, ?4, '-')"));
    while (static_cast<int>(library.titles.size()) < songs) {
        int title_words = 2 + pick(4);
        std::string title = capitalised(WORDS[pick(WORD_COUNT)]);
        for (int w = 1; w < title_words; ++w) {
            title += ' ';
            // Stop words are limited to odd positions, so none opens a title and no two stand
            // together.
            title += (w % 2 == 1 && pick(3) == 0) ? STOP[pick(STOP_COUNT)] : WORDS[pick(WORD_COUNT)];
        }
        int lyric_words = 100 + pick(201);
        std::string lyrics;
        lyrics.reserve(static_cast<size_t>(lyric_words) * 8);
        for (int w = 0; w < lyric_words; ++w) {
            if (w)
                lyrics += (w % 9 == 0) ? '\n' : ' ';
            lyrics += pick(4) == 0 ? std::string(STOP[pick(STOP_COUNT)]) : vocabulary.draw(random);
        }
        // About 60% of songs go to the first collection and 20% to each of the others.
        int c = pick(10) < 6 ? 0 : (pick(2) ? 1 : 2);
        std::optional<int64_t> number;
        if (c < 2)
            number = next_number[c];
        insert.reset();
        insert.bind(1, title).bind(2, lyrics).bind(3, collection_ids[c]).bind(4, number);
        TRY_VOID(insert.run());
        if (conn.changes() == 0)
            continue; // the title already exists in that collection
        // Numbers advance after a stored row only, so an ignored duplicate leaves no gap.
        if (c < 2)
            ++next_number[c];
        library.titles.push_back(std::move(title));
    }
    TRY_VOID(tx.commit());
    return library;
}

}
