package quorvel.bootstrap;

/** A class on the test class path whose name the archives also use: the class path wins. */
public class ClassPathTwin {
}
