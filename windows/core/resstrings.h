#pragma once
#include <QStringList>

// Every Spanish text the windows show: captions, menu entries, labels and messages.
namespace resstrings {

// Main window, menus and the Enter button.
inline constexpr char efile[] = "Archivo";
inline constexpr char eexplicitfo[] = "Explícita 1º Orden";
inline constexpr char eexplicitso[] = "Explícita 2º Orden";
inline constexpr char eimplicitfo[] = "Implícita 1º Orden";
inline constexpr char eimplicitso[] = "Implícita 2º Orden";
inline constexpr char ehamilton[] = "Ecuaciones de Hamilton";
inline constexpr char elagrange[] = "Ecuaciones de Lagrange";
inline constexpr char eparclenfo[] = "Parametrizadas por Arco 1º Orden";
inline constexpr char eparclenso[] = "Parametrizadas por Arco 2º Orden";
inline constexpr char eopen[] = "Abrir...";
inline constexpr char esave[] = "Guardar";
inline constexpr char esaveas[] = "Guardar como...";
inline constexpr char esaveimages[] = "Guardar Imágenes...";
inline constexpr char eexit[] = "Salir";
inline constexpr char eedit[] = "Modificar";
inline constexpr char ecut[] = "Cortar";
inline constexpr char ecopy[] = "Copiar";
inline constexpr char epaste[] = "Pegar";
inline constexpr char edroplastcurve2d[] = "Eliminar última Curva 2D";
inline constexpr char edroplastcurve3d[] = "Eliminar última Curva 3D";
inline constexpr char edropsolutioncurves[] = "Eliminar Curvas Solución";
inline constexpr char edeletediscriminant[] = "Eliminar Discriminante";
inline constexpr char edeleteauxiliarycurves[] = "Eliminar Curvas Auxiliares";
inline constexpr char eview[] = "Ver";
inline constexpr char eshowcolorcontrols[] = "Controles de Color";
inline constexpr char eparametriccurve[] = "Añadir Curva Paramétrica";
inline constexpr char eenter[] = "Cargar";
inline constexpr char estop[] = "Parar";

// Main window, input panel, status bar and messages.
inline constexpr char emomentanames[] = "x,y: momentos de u,v";
inline constexpr char ehamiltonian[] = "Hamiltoniano = ";
inline constexpr char elagrangian[] = "Lagrangiano = ";
inline constexpr char evelocities[] = " velocidades";
inline constexpr char eaccelerations[] = " aceleraciones";
inline constexpr char edomorbm[] = "El dominio ha quedado vacío";
inline constexpr char euminlessthanumax[] = "El mínimo de 'u' debe ser menor que el máximo";
inline constexpr char evminlessthanvmax[] = "El mínimo de 'v' debe ser menor que el máximo";
inline constexpr char ebadequations[] = "Las ecuaciones propuestas son inadecuadas para una EDO";
inline constexpr char ebadpointencountered[] = "Encontrado un punto malo, probablemente singular";
inline constexpr char esurfacefailed[] = "No se pudo dibujar la superficie";
// A formula box's text or a file's formula would be too long: the bound follows, then
// echaracters.
inline constexpr char eformulatoolong[] = "Una fórmula no puede pasar de ";
inline constexpr char echaracters[] = " caracteres";
// A file's number field would be too long for its box: the bound follows, then echaracters.
inline constexpr char efieldtoolong[] = "Un campo numérico no puede pasar de ";

// Colour window.
inline constexpr char eamb[] = "Luz Ambiental";
inline constexpr char epl[] = "Foco puntual";
inline constexpr char eobversecolors[] = "Colores Anverso";
inline constexpr char ereversecolors[] = "Colores Reverso";
inline constexpr char ereverserefl[] = "Reflectividad Reverso";
inline constexpr char eobverserefl[] = "Reflectividad Anverso";
inline constexpr char ehues[] = "Tonos de Color";
inline constexpr char ecurvescolor[] = "Color de las curvas";
inline constexpr char ebackcolor[] = "Color de fondo";

// Parametric-curve window.
inline constexpr char epickcolor[] = "Color";
inline constexpr char edrawit[] = "Dibujar";
inline constexpr char etminlessthantmax[] = "El mínimo de 't' debe ser menor que su máximo";
inline constexpr char epleaseenterode[] = "Debe cargar antes una EDO";

// Image export window.
inline constexpr char eselectthings[] = "Seleccionar las imágenes a guardar";
inline constexpr char emarkimages[] = "Marcar las imágenes";
inline constexpr char ecurves[] = "Curvas";
inline constexpr char esurface[] = "Superficie";
inline constexpr char eboth[] = "Ambas";
inline constexpr char etit[] = "Título";
inline constexpr char eepilog[] = "Texto final";
inline constexpr char einput[] = "Datos básicos";
inline constexpr char ethistext[] = "Éste: ";
inline constexpr char evalidar[] = "Confirmar";
inline constexpr char edominion[] = "Dominio: ";
inline constexpr char eparameters[] = "Parámetros:  ";
inline constexpr char ecancelledbyuser[] = "Cancelado por el usuario.";
inline constexpr char eonlyforalfo[] = "La superficie requiere EDO de Longitud de arco de primer orden";

// Save question and equation files.
inline constexpr char econfirm[] = "Confirmar";
inline constexpr char ewanttosaveq[] = "¿Desea guardar esta EDO?";
inline constexpr char eyes[] = "Sí";
inline constexpr char ecancel[] = "Cancelar";
inline constexpr char eopenfile[] = "Abrir archivo";
inline constexpr char eunknownsurfacetype[] = "Tipo de fichero desconocido";
inline constexpr char ebadfiletype[] = "El fichero no fue creado con este programa";
inline constexpr char efilenotassigned[] = "Fichero sin asignar";
inline constexpr char eerroronwritingfile[] = "Error al escribir en el fichero";
// After it, where the save left the file damaged and its earlier contents only in a copy;
// the copy's name follows on a line of its own.
inline constexpr char efileleftdamaged[] = "El propio fichero ha quedado dañado.";
inline constexpr char eearliercontentskept[] = "Su contenido anterior está en:";
inline constexpr char eerroronreadingfile[] = "Error al leer el fichero";
inline constexpr char eversiontoonew[] = "Versión demasiado nueva";

// Filter of the equation file dialogs: pairs of "label|patterns".
inline constexpr char evelmorafilter[] = "Archivo Velmora (*.qzt)|*.qzt|Todos los Archivos (*.*)|*.*";

// Manual window.
inline constexpr char emanualtitle[] = "Velmora";
inline constexpr char eversion[] = "Versión 2,  Agosto 22, 2018";
inline constexpr char epurpose[] = "Soluciones de EDO autónomas en el plano";
inline constexpr char emyname[] = "Programa Velmora";
inline constexpr char eaddress1[] = "Estudio gráfico de EDO autónomas";
inline constexpr char eaddress2[] = "Formatos: .qzt (ecuaciones), .png (imágenes)";

// Turns a "label|patterns|label|patterns..." filter into Qt name filters, one per
// pair ("Label (*.a *.b)"). "*.*" becomes "*": on this system it would otherwise
// hide every file without a dot.
QStringList NameFilters(const char* Filter);

} // namespace resstrings
