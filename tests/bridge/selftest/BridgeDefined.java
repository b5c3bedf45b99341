// Defined by the bridge's self-test from its class-file bytes, with no loader.
public class BridgeDefined {
    public static String greet(String who) {
        return "defined:" + who;
    }
}
