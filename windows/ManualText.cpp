#include "windows/FManVelmora.h"

// Kept as laid out: the box shows it in a fixed-pitch font without wrapping.
const char* const ManualText = R"manual(1. INTRODUCCIÓN

Velmora dibuja las trayectorias de las soluciones de
ecuaciones diferenciales ordinarias autónomas en el
plano (u,v). La ecuación puede darse de ocho maneras:
explícita o implícita, de primer o segundo orden, por
un hamiltoniano, por un lagrangiano, o como curva
parametrizada por el arco de primer o segundo orden.

Se escriben las funciones que definen la ecuación, se
fijan el dominio y los parámetros, se pulsa el botón
de carga y después el ratón hace el resto: cada clic
en el panel de curvas dibuja todas las soluciones que
pasan por el punto elegido.

Para elegir el tipo de ecuación use el menú Archivo.

2. LA VENTANA PRINCIPAL

La ventana principal tiene tres paneles de dibujo:

- El PANEL DE CURVAS (arriba a la izquierda, 500 x 500
  píxeles) muestra el dominio D = [u Min, u Max] x
  [v Min, v Max] con las curvas solución, el
  discriminante (en gris) y las curvas auxiliares
  (a trazos).
- El PANEL DE LA SUPERFICIE (arriba a la derecha) sólo
  se ve con las ecuaciones parametrizadas por el arco
  de primer orden; muestra la superficie F(u,v,w) = 0.
- El PANEL DE DIRECCIONES (abajo a la derecha) se ve
  con las ecuaciones implícitas y las parametrizadas
  por el arco; muestra los signos de las funciones
  sobre las derivadas posibles (apartado 6).

Debajo del panel de curvas están los campos de
entrada: una o dos cajas para las fórmulas, los
límites u Min, u Max, v Min, v Max, la cota de las
derivadas (sólo en los tipos que la necesitan), los
parámetros p y q y el botón de carga. Abajo del todo,
la barra de estado muestra coordenadas, valores y
mensajes de error.

El botón de carga dice "Cargar" mientras haya datos
sin leer, queda en blanco cuando los datos han sido
aceptados y dice "Parar" mientras dura un cálculo
largo; pulsarlo entonces detiene el cálculo.

3. LISTA DE ATAJOS

Ctrl+O          Abrir una EDO guardada.
Ctrl+Mayús+S    Guardar como...
Ctrl+Q          Salir.
Ctrl+X, C, V    Cortar, copiar y pegar texto.
Ctrl+2          Eliminar el último tramo de la última
                curva del plano.
Ctrl+3          Eliminar el último tramo de la última
                curva de la superficie.
Ctrl+R          Eliminar todas las curvas solución.

En el panel de curvas:
Ctrl + mover    Desplaza el dominio con el ratón.
Mayús + mover   Cambia la escala del dominio: hacia la
                derecha estrecha u, hacia la izquierda
                la ensancha; hacia abajo ensancha v,
                hacia arriba la estrecha.
Clic            Dibuja las soluciones por el punto.
Arrastre izq.   En los tipos de segundo orden, fija la
                velocidad inicial.

En el panel de la superficie:
Clic izquierdo          Soluciones por el punto de la
                        superficie.
Arrastre derecho        Gira la superficie.
Ctrl + arrastre dcho.   La desplaza.
Mayús + arrastre dcho.  Cambia el zoom.

En la ventana de colores:
Clic en una barra       Fija la intensidad.
Clic izquierdo en la    Elige el tono de las curvas.
caja de tonos
Clic derecho en la      Elige el tono del fondo de la
caja de tonos           superficie.
Clic en una barra de    Elige la luminosidad.
luminosidad

4. TIPOS DE ECUACIONES DIFERENCIALES

Explícita 1º Orden:
   u' = F(u,v),  v' = G(u,v).
Explícita 2º Orden:
   u" = F(u,v,u',v'),  v" = G(u,v,u',v').
Implícita 1º Orden:
   0 = F(u,v,u',v'),  0 = G(u,v,u',v').
   Las velocidades iniciales son las soluciones
   comunes con |u'|, |v'| <= |vel| Max.
Implícita 2º Orden:
   0 = F(u,v,u',v',u",v"),  0 = G(u,v,u',v',u",v").
   Las aceleraciones con |u"|, |v"| <= |accel|Max.
Ecuaciones de Hamilton:
   H(u,v,x,y), con x, y los momentos de u, v:
   u' = dH/dx, v' = dH/dy, x' = -dH/du, y' = -dH/dv.
Ecuaciones de Lagrange:
   L(u,v,u',v'); se integran las ecuaciones de
   Euler-Lagrange  d/dt(dL/du') = dL/du  y
   d/dt(dL/dv') = dL/dv.
Parametrizadas por Arco 1º Orden:
   0 = F(u,v,w),  u' = cos(w),  v' = sin(w);
   w es el ángulo de la tangente, |w| <= |w| Max.
Parametrizadas por Arco 2º Orden:
   0 = F(u,v,w,x),  u' = cos(w),  v' = sin(w),
   x = w' es la curvatura, |x| <= |x| Max.

5. ENTRADA DE LAS FUNCIONES

Las variables son letras sueltas: u, v y, según el
tipo, u', v', u", v" (o u''), w, x, y; los parámetros
son p y q. Da igual escribir mayúsculas o minúsculas.

- El producto puede omitirse: 2u, u v, 3(u+1),
  u'v' y (u+1)(v-1) son productos.
- Potencias con ^ o con **: u^2, u**2.
- pi es el número pi.
- Números con punto decimal (también vale la coma o
  el apóstrofo tras una cifra): 0.5, 0,5. No hay
  notación exponencial: 1E5 no es un número.
- Paréntesis (), [] o {}, indistintamente.
- Funciones (con su argumento entre paréntesis):
  cos; sin, sen; exp; sqr (cuadrado); sqrt (raíz);
  ln, log (logaritmo neperiano); tg, tan;
  sh, sinh; ch, cosh; th, tanh;
  arcsen, asen, arcsin, asin; arccos, acos, arcos;
  arctg, arctan, atan; abs; cotg, cotan, cot;
  argch, acosh, argcosh, arccosh;
  arctanh, argtanh, argth, atanh;
  arcsinh, asinh, argsh, argsinh.
  No se admiten integrales.
- Segundas derivadas: u'' o u", v'' o v".

Una fórmula mal escrita se rechaza con un mensaje (en
inglés) en la barra de estado.

Las operaciones no definidas nunca detienen el
cálculo; se sustituyen por valores fijos:
- ln de un número <= 0 vale -230;
- sqrt de un número negativo y la división por cero
  valen 0;
- exp se satura en 1e100 y 1e-100;
- arcsen, arccos y argch fuera de su dominio toman el
  valor del extremo más próximo;
- argth fuera de su dominio vale 230 o -230;
- cotg vale 0 donde el seno se anula.
En esos puntos las derivadas valen 0.

6. ENTRADA DE LÍMITES, PARÁMETROS Y
   CONDICIONES INICIALES

Los campos u Min, u Max, v Min y v Max fijan el
dominio; el mínimo debe ser menor que el máximo. En
los tipos implícitos y parametrizados por el arco, el
quinto campo es la cota b de las derivadas que la
ecuación deja libres: |vel| Max, |accel|Max, |w| Max
o |x| Max. Los campos p y q dan los parámetros.
Cada campo numérico admite una fórmula sin variables,
como 2*pi o sqrt(2).

El punto inicial se da con un clic en el panel de
curvas. En los tipos de segundo orden se pulsa el
botón izquierdo en el punto inicial y se arrastra: la
línea que sigue al ratón es la velocidad inicial (en
Hamilton, los momentos), y la curva se dibuja al
soltar. La barra de estado muestra mientras tanto la
velocidad y las derivadas que resultan.

En los tipos implícitos y parametrizados por el arco
el programa busca todas las derivadas iniciales
admisibles dentro de la cota b; en los de primer
orden, al mover el ratón, se dibuja una cruz por cada
dirección encontrada.

El panel de direcciones muestra en cada píxel el signo
de las funciones para las derivadas candidatas en
[-b, b] x [-b, b] (eje horizontal u' o u", vertical v'
o v"). Las admisibles están donde se juntan los
colores.
Implícita 1º Orden:
   F>=0,G>=0 blanco     F>=0,G<0 amarillo
   F<0,G>=0  cian       F<0,G<0  verde
Implícita 2º Orden (para la velocidad arrastrada):
   F>=0,G>=0 magenta    F>=0,G<0 rojo
   F<0,G>=0  azul       F<0,G<0  verde oscuro
Parametrizadas por el arco: una franja horizontal con
los ángulos w (1º orden) o las curvaturas x (2º
orden) de -b a b: magenta donde F>=0, azul donde F<0.

7. EL DISCRIMINANTE

En las ecuaciones Implícita 1º Orden y Parametrizadas
por Arco 1º Orden el número de soluciones por un punto
cambia al cruzar el discriminante:
   F = G = Det = 0   (implícita; Det es el jacobiano
                      de F, G respecto de u', v'),
   F = F_w = 0       (parametrizada por el arco).
El programa lo calcula al cargar la ecuación y al
terminar un cambio de dominio, y dibuja en gris su
proyección sobre el dominio.

Una curva solución se detiene cuando:
- sale del dominio;
- alcanza el límite de puntos (unos 5000);
- vuelve a su punto de partida (curva cerrada);
- su estado deja de moverse (punto de reposo);
- falla el cálculo numérico;
- se anula el determinante (sobre el discriminante).
También se detiene al pulsar "Parar" o un botón del
ratón en el panel de curvas.

8. LA SUPERFICIE

Con Parametrizadas por Arco 1º Orden se dibuja la
superficie F(u,v,w) = 0 en la caja D x [-b, b], con
luz ambiental y un foco puntual, y colores distintos
para el anverso y el reverso.

Un clic izquierdo sobre la superficie dibuja las
soluciones que pasan por ese punto, en ambos sentidos,
sobre la superficie y, proyectadas, en el panel de
curvas. El discriminante se dibuja también sobre la
superficie. Con el botón derecho se gira, desplaza o
acerca la superficie (apartado 3); durante el arrastre
se ve un esbozo rápido, y al soltar se dibuja completa.

9. CONTROLES DEL COLOR

La ventana Controles de Color se abre al empezar y
desde el menú Ver. Contiene:
- doce barras: rojo, verde y azul de la luz ambiental,
  del foco puntual y de la reflectividad del anverso y
  del reverso; un clic fija el valor;
- dos cajas con los colores resultantes del anverso y
  del reverso: luz ambiental creciente hacia la
  derecha y luz del foco creciente hacia arriba;
- la caja de tonos: clic izquierdo para el tono de las
  curvas nuevas, clic derecho para el del fondo de la
  superficie;
- dos barras de luminosidad, una para el color de las
  curvas y otra para el color de fondo.
Un color nuevo de curva vale para las curvas que se
dibujen después.

10. DIBUJO DE CURVAS AUXILIARES

Ver > Añadir Curva Paramétrica abre una ventana para
dibujar una curva (u(t), v(t)) con t entre dos
valores. Escriba u(t) y v(t) como fórmulas en t (no
admiten p ni q), los extremos de t (admiten fórmulas
como 2*pi) y pulse "Dibujar". Antes hay que haber
cargado una EDO. La curva se añade a trazos en el
panel de curvas; el paso se adapta a la velocidad y a
la curvatura. "Color" abre los controles del color.

Las curvas auxiliares se guardan con la ecuación, pero
sus fórmulas no. Se borran al pulsar el botón de carga
y con Modificar > Eliminar Curvas Auxiliares.

11. ACCIONES

Al mover el ratón sobre el panel de curvas la barra de
estado muestra u y v y además:
- Explícita 1º Orden: u' y v' en el punto;
- Implícita 1º Orden y Parametrizadas por Arco 1º
  Orden: el número de velocidades admisibles, con sus
  cruces y el panel de direcciones.
Durante el arrastre de la velocidad:
- Explícita 2º Orden: u', v', u" y v";
- Implícita 2º Orden: u', v' y el número de
  aceleraciones admisibles;
- Hamilton: x, y, u', v' y las derivadas de los
  momentos;
- Lagrange: u', v', u" y v";
- Parametrizadas por Arco 2º Orden: el ángulo w y el
  número de curvaturas admisibles.

Un clic en los tipos de primer orden dibuja cada
solución hacia adelante y hacia atrás en el tiempo;
en los de segundo orden, la curva va sólo hacia
adelante desde el punto y la velocidad dados.

Cambio de dominio: Ctrl o Mayús y mover el ratón
(apartado 3). Los nuevos límites aparecen en sus
campos; las curvas se redibujan en el nuevo marco. En
los tipos con discriminante, al soltar la tecla se
recarga la ecuación con los nuevos límites.

Menú Modificar: eliminar la última curva del plano o
de la superficie, todas las curvas solución, el
discriminante o las curvas auxiliares.

Menú Archivo: Guardar y Guardar como... escriben un
fichero con extensión .qzt que contiene las fórmulas,
los límites, los parámetros, todas las curvas y, en
Parametrizadas por Arco 1º Orden, los colores y la
vista de la superficie. Abrir... lo recupera. Si hay
cambios sin guardar, el programa pregunta antes de
cambiar de tipo, abrir otro fichero o salir.

Guardar Imágenes... compone una página con un título,
el panel de curvas, la superficie o ambos, y, si se
desea, los datos básicos de la ecuación y un texto
final. Se guarda en PNG, o en el formato que indique
la extensión del nombre elegido.

12. AGRADECIMIENTOS

Gracias a quienes probaron las primeras versiones y
señalaron errores y curvas raras, y a quienes enseñan
ecuaciones diferenciales con dibujos.
)manual";
