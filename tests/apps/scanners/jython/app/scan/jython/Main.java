package scan.jython;

import java.io.InputStream;
import org.python.util.PythonInterpreter;

/**
 * A Jython application: runs the Python script it carries, which imports Jython's own site and
 * os modules (Jython finds them in its JAR, which it finds through a resource URL), a Java class
 * of the main JAR and a Python module of the second JAR. Exits with 7 once the script has run.
 */
public class Main {
    public static void main(String[] args) throws Exception {
        PythonInterpreter python = new PythonInterpreter();
        InputStream script = Main.class.getResourceAsStream("script.py");
        python.execfile(script, "script.py");
        script.close();
        python.close();
        System.exit(7);
    }
}
