/*
 * Pins the Spanish interface texts of the resstrings namespace byte for byte, and checks how a
 * pipe-separated file filter turns into Qt name filters. A table pairs each constant's name with
 * its expected UTF-8 text, so SCOPED_TRACE reports a failing entry by name. A second test spells
 * the non-ASCII bytes and the spacing of chosen texts as escapes, so the check does not depend on
 * how this source file is encoded.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <string>
#include <string_view>

#include "windows/core/resstrings.h"

using namespace resstrings;

namespace {

// Name serves only the trace. Text is the constant under test, and Expected is the same text
// written as a literal in this file.
struct TextCase {
    const char* Name;
    const char* Text;
    const char* Expected;
};

// Entries are compared as whole std::string values, so leading and trailing spaces count.
const TextCase Table[] = {
    {"efile", efile, "Archivo"},
    {"eexplicitfo", eexplicitfo, "Explícita 1º Orden"},
    {"eexplicitso", eexplicitso, "Explícita 2º Orden"},
    {"eimplicitfo", eimplicitfo, "Implícita 1º Orden"},
    {"eimplicitso", eimplicitso, "Implícita 2º Orden"},
    {"ehamilton", ehamilton, "Ecuaciones de Hamilton"},
    {"elagrange", elagrange, "Ecuaciones de Lagrange"},
    {"eparclenfo", eparclenfo, "Parametrizadas por Arco 1º Orden"},
    {"eparclenso", eparclenso, "Parametrizadas por Arco 2º Orden"},
    {"eopen", eopen, "Abrir..."},
    {"esave", esave, "Guardar"},
    {"esaveas", esaveas, "Guardar como..."},
    {"esaveimages", esaveimages, "Guardar Imágenes..."},
    {"eexit", eexit, "Salir"},
    {"eedit", eedit, "Modificar"},
    {"ecut", ecut, "Cortar"},
    {"ecopy", ecopy, "Copiar"},
    {"epaste", epaste, "Pegar"},
    {"edroplastcurve2d", edroplastcurve2d, "Eliminar última Curva 2D"},
    {"edroplastcurve3d", edroplastcurve3d, "Eliminar última Curva 3D"},
    {"edropsolutioncurves", edropsolutioncurves, "Eliminar Curvas Solución"},
    {"edeletediscriminant", edeletediscriminant, "Eliminar Discriminante"},
    {"edeleteauxiliarycurves", edeleteauxiliarycurves, "Eliminar Curvas Auxiliares"},
    {"eview", eview, "Ver"},
    {"eshowcolorcontrols", eshowcolorcontrols, "Controles de Color"},
    {"eparametriccurve", eparametriccurve, "Añadir Curva Paramétrica"},
    {"eenter", eenter, "Cargar"},
    {"estop", estop, "Parar"},
    {"emomentanames", emomentanames, "x,y: momentos de u,v"},
    {"ehamiltonian", ehamiltonian, "Hamiltoniano = "},
    {"elagrangian", elagrangian, "Lagrangiano = "},
    {"evelocities", evelocities, " velocidades"},
    {"eaccelerations", eaccelerations, " aceleraciones"},
    {"edomorbm", edomorbm, "El dominio ha quedado vacío"},
    {"euminlessthanumax", euminlessthanumax, "El mínimo de 'u' debe ser menor que el máximo"},
    {"evminlessthanvmax", evminlessthanvmax, "El mínimo de 'v' debe ser menor que el máximo"},
    {"ebadequations", ebadequations, "Las ecuaciones propuestas son inadecuadas para una EDO"},
    {"ebadpointencountered", ebadpointencountered, "Encontrado un punto malo, probablemente singular"},
    {"esurfacefailed", esurfacefailed, "No se pudo dibujar la superficie"},
    {"eamb", eamb, "Luz Ambiental"},
    {"epl", epl, "Foco puntual"},
    {"eobversecolors", eobversecolors, "Colores Anverso"},
    {"ereversecolors", ereversecolors, "Colores Reverso"},
    {"ereverserefl", ereverserefl, "Reflectividad Reverso"},
    {"eobverserefl", eobverserefl, "Reflectividad Anverso"},
    {"ehues", ehues, "Tonos de Color"},
    {"ecurvescolor", ecurvescolor, "Color de las curvas"},
    {"ebackcolor", ebackcolor, "Color de fondo"},
    {"epickcolor", epickcolor, "Color"},
    {"edrawit", edrawit, "Dibujar"},
    {"etminlessthantmax", etminlessthantmax, "El mínimo de 't' debe ser menor que su máximo"},
    {"epleaseenterode", epleaseenterode, "Debe cargar antes una EDO"},
    {"eselectthings", eselectthings, "Seleccionar las imágenes a guardar"},
    {"emarkimages", emarkimages, "Marcar las imágenes"},
    {"ecurves", ecurves, "Curvas"},
    {"esurface", esurface, "Superficie"},
    {"eboth", eboth, "Ambas"},
    {"etit", etit, "Título"},
    {"eepilog", eepilog, "Texto final"},
    {"einput", einput, "Datos básicos"},
    {"ethistext", ethistext, "Éste: "},
    {"evalidar", evalidar, "Confirmar"},
    {"edominion", edominion, "Dominio: "},
    {"eparameters", eparameters, "Parámetros:  "},
    {"ecancelledbyuser", ecancelledbyuser, "Cancelado por el usuario."},
    {"eonlyforalfo", eonlyforalfo, "La superficie requiere EDO de Longitud de arco de primer orden"},
    {"econfirm", econfirm, "Confirmar"},
    {"ewanttosaveq", ewanttosaveq, "¿Desea guardar esta EDO?"},
    {"eyes", eyes, "Sí"},
    {"ecancel", ecancel, "Cancelar"},
    {"eopenfile", eopenfile, "Abrir archivo"},
    {"eunknownsurfacetype", eunknownsurfacetype, "Tipo de fichero desconocido"},
    {"ebadfiletype", ebadfiletype, "El fichero no fue creado con este programa"},
    {"efilenotassigned", efilenotassigned, "Fichero sin asignar"},
    {"eerroronwritingfile", eerroronwritingfile, "Error al escribir en el fichero"},
    {"eerroronreadingfile", eerroronreadingfile, "Error al leer el fichero"},
    {"eversiontoonew", eversiontoonew, "Versión demasiado nueva"},
    {"emanualtitle", emanualtitle, "Velmora"},
    {"eversion", eversion, "Versión 2,  Agosto 22, 2018"},
    {"evelmorafilter", evelmorafilter, "Archivo Velmora (*.qzt)|*.qzt|Todos los Archivos (*.*)|*.*"},
};

} // namespace

TEST(Resstrings, EveryEntryReadsItsText) {
    for (const TextCase& c : Table) {
        SCOPED_TRACE(c.Name);
        // Both sides become std::string, so the test compares contents, not pointers.
        EXPECT_EQ(std::string(c.Text), std::string(c.Expected));
        // Valid UTF-8: Qt decodes and re-encodes it unchanged.
        EXPECT_EQ(QString::fromUtf8(c.Text).toUtf8().toStdString(), std::string(c.Text));
    }
}

TEST(Resstrings, BytesThatAreEasyToLose) {
    // The ordinal sign is U+00BA, two bytes in UTF-8, not a degree sign.
    for (const char* kind : {eexplicitfo, eexplicitso, eimplicitfo, eimplicitso, eparclenfo, eparclenso})
        EXPECT_NE(std::string_view(kind).find("\xC2\xBA Orden"), std::string_view::npos) << kind;
    // The literal is split because c is a hex digit: unsplit, the escape would swallow the letter
    // after it.
    EXPECT_EQ(std::string_view(eexplicitso), "Expl\xC3\xAD"
                                             "cita 2\xC2\xBA Orden");
    EXPECT_EQ(std::string_view(eversion), "Versi\xC3\xB3n 2,  Agosto 22, 2018");
    EXPECT_EQ(std::string_view(eparameters), "Par\xC3\xA1metros:  ");
    // Leading spaces in these suffixes and trailing spaces in the labels belong to the texts.
    EXPECT_EQ(std::string_view(evelocities), " velocidades");
    EXPECT_EQ(std::string_view(eaccelerations), " aceleraciones");
    EXPECT_EQ(std::string_view(ehamiltonian), "Hamiltoniano = ");
    // Split for the same reason: D is a hex digit.
    EXPECT_EQ(std::string_view(ewanttosaveq), "\xC2\xBF"
                                              "Desea guardar esta EDO?");
    EXPECT_STREQ(econfirm, "Confirmar");
    // Both constants hold the same word. EXPECT_STREQ compares the characters, not the pointers.
    EXPECT_STREQ(evalidar, "Confirmar");
}

// NameFilters splits the text at '|' into description and pattern pairs and builds "description
// (patterns)" from each. *.* becomes *, which also matches names without a dot.
TEST(Resstrings, FileFilterBecomesTwoQtNameFilters) {
    const QStringList filters = NameFilters(evelmorafilter);
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], QStringLiteral("Archivo Velmora (*.qzt)"));
    // Every file, also those without a dot in the name.
    EXPECT_EQ(filters[1], QStringLiteral("Todos los Archivos (*)"));
}

TEST(Resstrings, NameFiltersOfOtherShapes) {
    // Patterns separated by ';' are joined with spaces. A trailing description with no pattern is
    // dropped, leaving one filter, and an empty string gives none.
    const QStringList filters = NameFilters("Im\xC3\xA1genes|*.png;*.jpg|dangling");
    ASSERT_EQ(filters.size(), 1);
    EXPECT_EQ(filters[0], QString::fromUtf8("Im\xC3\xA1genes (*.png *.jpg)"));
    EXPECT_TRUE(NameFilters("").isEmpty());
}
